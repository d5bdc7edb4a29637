#version 300 es
//#version 150
// The ground: colour and normal textures, lit by the sun in world axes, with
// specular shine unless MATTE is defined (a ground without specular maps:
// its specular texture is black, and a software renderer would work out the
// shine of every fragment only to add nothing).
precision highp float;

uniform sampler2D u_tex;
uniform sampler2D u_nmap;
uniform vec4 u_ambient;
uniform vec3 u_diffuse;
uniform vec3 u_light_position;
uniform vec3 u_fog_color;
uniform float u_fog_density;
#ifndef MATTE
uniform sampler2D u_smap;
uniform vec3 u_specular_color;
#endif

in vec2 v_texcoord;
in vec3 v_viewer;

out vec4 frag_color;

void main() {
    // Terrain normal texel: r, b = normal x, z; g = light level.
    vec4 q = texture(u_nmap, v_texcoord);
    float light_level = q.y;
    float nx = q.x * 2.0 - 1.0;
    float nz = q.z * 2.0 - 1.0;
    vec3 n = normalize(vec3(nx, sqrt(max(0.0, 1.0 - nz * nz - nx * nx)), nz));
    vec3 light = u_light_position;  // the sun's direction in world axes
    float facing = dot(n, light);
    float ndl = max(facing, 0.0);
    vec4 colour = u_ambient;
    colour.rgb += u_diffuse * ndl * light_level;
    colour *= texture(u_tex, v_texcoord);
#ifndef MATTE
    float rdl = facing < 0.0 ? 0.0 : max(dot(reflect(normalize(v_viewer), n), light), 0.0);
    vec4 s = texture(u_smap, v_texcoord);
    colour.rgb += s.r * u_specular_color * pow(rdl, s.g * 128.0 + 0.125) * light_level;
#endif
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float fog = clamp(exp2(-1.4426950408889634 * u_fog_density * z), 0.0, 1.0);
    frag_color = vec4(mix(u_fog_color, colour.rgb, fog), colour.a);
}
