#version 300 es
//#version 150
// Paints the detailed terrain normal textures from tile normal maps.
precision highp float;

uniform mat4 u_projection;
uniform mat4 u_modelview;
uniform mat4 u_texture1;

in vec4 vattr_position;
in vec4 vattr_texcoord;

out vec2 v_texcoord;
out vec2 v_base;

void main() {
    v_texcoord = vattr_texcoord.st;
    vec4 base = u_texture1 * vattr_position;
    v_base = base.xy / base.w;
    gl_Position = u_projection * (u_modelview * vattr_position);
}
