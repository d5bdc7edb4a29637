#version 300 es
//#version 150
// Flat-coloured, textured geometry: the immediate-mode batch, text, sky.
precision highp float;

uniform mat4 u_projection;
uniform mat4 u_modelview;
uniform mat4 u_texture0;

in vec4 vattr_position;
in vec4 vattr_color;
in vec4 vattr_texcoord;

out vec4 v_color;
out vec2 v_texcoord;

void main() {
    v_color = vattr_color;
    v_texcoord = (u_texture0 * vattr_texcoord).st;
    gl_Position = u_projection * (u_modelview * vattr_position);
}
