#version 300 es
//#version 150
// Reflective surfaces: a normal-mapped mirror-ball environment lookup.
precision highp float;

uniform sampler2D u_tex;
uniform sampler2D u_nmap;
uniform mat3 u_envmat;
uniform vec3 u_specular_color;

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
    // The built-in flat normal map's texel, without reading it.
    n = normalize(mat3(t, b, n) * vec3(128.0 / 255.0 * 2.0 - 1.0, 128.0 / 255.0 * 2.0 - 1.0, 1.0));
#else
    n = normalize(mat3(t, b, n) * (texture(u_nmap, v_texcoord).rgb * 2.0 - 1.0));
#endif
    vec3 v = normalize(u_envmat * reflect(v_viewer, n));
    vec2 ball = normalize(v.xz) * acos(v.y) * 0.15915494309189535 + 0.5;
    frag_color = texture(u_tex, ball) * vec4(u_specular_color, 1.0);
}
