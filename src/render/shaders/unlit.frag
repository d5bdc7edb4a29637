#version 300 es
//#version 150
// Two more builds leave out what changes nothing: PLAIN for the built-in
// white texture on unit 0 (its texel is 1: a software renderer would sample
// it as dearly as any other), NO_FOG for a fog density of 0 (the fog factor
// is 1).
precision highp float;

uniform sampler2D u_tex;
uniform vec3 u_fog_color;
uniform float u_fog_density;

in vec4 v_color;
in vec2 v_texcoord;

out vec4 frag_color;

void main() {
#ifdef PLAIN
    vec4 colour = v_color;
#else
    vec4 colour = v_color * texture(u_tex, v_texcoord);
#endif
#ifdef NO_FOG
    frag_color = colour;
#else
    // Fog: e^(-density * eye distance along the view).
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float fog = clamp(exp2(-1.4426950408889634 * u_fog_density * z), 0.0, 1.0);
    frag_color = vec4(mix(u_fog_color, colour.rgb, fog), colour.a);
#endif
}
