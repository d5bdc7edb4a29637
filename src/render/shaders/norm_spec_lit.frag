#version 300 es
//#version 150
// Lit models: normal map, specular map (alpha = exponent), one light.
precision highp float;

uniform sampler2D u_tex;
uniform sampler2D u_nmap;
uniform sampler2D u_smap;
uniform vec4 u_ambient;
uniform vec3 u_diffuse;
uniform float u_shininess;
uniform vec3 u_specular_color;
uniform vec3 u_light_position;
uniform vec3 u_fog_color;
uniform float u_fog_density;

in vec3 v_normal;
in vec3 v_tangent;
in vec3 v_viewer;
in vec2 v_texcoord;

out vec4 frag_color;

void main() {
    vec3 n = normalize(v_normal);
    vec3 t = normalize(v_tangent - n * dot(n, v_tangent));
    vec3 b = cross(n, t);
#ifdef DEFAULT_MAPS
    // (Built a second time with DEFAULT_MAPS defined, for the built-in flat
    // normal map and white specular map: their texels without reading them.)
    n = normalize(mat3(t, b, n) * vec3(128.0 / 255.0 * 2.0 - 1.0, 128.0 / 255.0 * 2.0 - 1.0, 1.0));
#else
    n = normalize(mat3(t, b, n) * (texture(u_nmap, v_texcoord).rgb * 2.0 - 1.0));
#endif
    vec3 light = u_light_position;  // a direction in eye space
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(v_viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    // Texels below 0.75 alpha are cut out; the ambient alpha (below 1 for
    // a faded rider) only blends what is left over what lies behind.
    vec4 texel = texture(u_tex, v_texcoord);
#ifndef NO_CUTOUT
    // (Built without it, NO_CUTOUT defined, for textures opaque throughout.)
    if (texel.a < 0.75) discard;
#endif
    vec4 colour = u_ambient;
    colour.rgb += u_diffuse * ndl;
    colour *= texel;
#ifdef DEFAULT_MAPS
    vec4 s = vec4(1.0);
#else
    vec4 s = texture(u_smap, v_texcoord);
#endif
    s.rgb *= u_specular_color;
    // A specular alpha of 1 picks the material's own shininess.
    float exponent = s.a * 128.0 + 0.125;
    if (exponent >= 127.875) exponent = u_shininess;
    colour.rgb += s.rgb * pow(rdl, exponent);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float fog = clamp(exp2(-1.4426950408889634 * u_fog_density * z), 0.0, 1.0);
    frag_color = vec4(mix(u_fog_color, colour.rgb, fog), colour.a);
}
