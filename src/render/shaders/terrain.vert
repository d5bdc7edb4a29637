#version 300 es
//#version 150
// The ground: texture pyramid colour, normal and specular.
precision highp float;

uniform mat4 u_projection;
uniform mat4 u_modelview;

in vec4 vattr_position;
in vec4 vattr_texcoord;

out vec2 v_texcoord;
out vec3 v_viewer;
// The modelview's rotation, interpolated for precision on ES.
out vec3 v_eye_x;
out vec3 v_eye_y;
out vec3 v_eye_z;

void main() {
    v_texcoord = vattr_texcoord.st;
    vec4 eye = u_modelview * vattr_position;
    v_viewer = eye.xyz / eye.w;
    v_eye_x = u_modelview[0].xyz;
    v_eye_y = u_modelview[1].xyz;
    v_eye_z = u_modelview[2].xyz;
    gl_Position = u_projection * eye;
}
