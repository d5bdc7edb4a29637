#version 300 es
//#version 150
// The ground: texture pyramid colour, normal and specular.
precision highp float;

uniform mat4 u_projection;
uniform mat4 u_modelview;

in vec4 vattr_position;
in vec4 vattr_texcoord;

out vec2 v_texcoord;
// From the camera to the vertex in world axes: the ground's normals are
// world normals, so the fragments light them without turning them.
out vec3 v_viewer;

void main() {
    v_texcoord = vattr_texcoord.st;
    vec4 eye = u_modelview * vattr_position;
    v_viewer = transpose(mat3(u_modelview)) * (eye.xyz / eye.w);
    gl_Position = u_projection * eye;
}
