#version 300 es
//#version 150
precision highp float;

uniform sampler2D u_tex;
uniform vec3 u_fog_color;
uniform float u_fog_density;

in vec4 v_color;
in vec2 v_texcoord;

out vec4 frag_color;

void main() {
    vec4 colour = v_color * texture(u_tex, v_texcoord);
    // Fog: e^(-density * eye distance along the view).
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float fog = clamp(exp2(-1.4426950408889634 * u_fog_density * z), 0.0, 1.0);
    frag_color = vec4(mix(u_fog_color, colour.rgb, fog), colour.a);
}
