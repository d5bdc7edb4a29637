#version 300 es
//#version 150
// Models: rigid, or skinned by up to four of MAX_BONE bones per vertex.
precision highp float;

#define MAX_BONE 32

uniform mat4 u_projection;
uniform mat4 u_modelview;
uniform int u_nbones;
uniform vec3 u_bone_c[MAX_BONE];
uniform vec3 u_bone_t[MAX_BONE];
uniform mat3 u_bone_r[MAX_BONE];

in vec3 vattr_position;
in vec3 vattr_normal;
in vec3 vattr_tangent;
in vec2 vattr_texcoord;
in vec4 vattr_weights;
in vec4 vattr_bones;

out vec3 v_normal;
out vec3 v_tangent;
out vec3 v_viewer;
out vec2 v_texcoord;

void main() {
    vec3 p = vattr_position;
    vec3 n = vattr_normal;
    vec3 t = vattr_tangent;
#ifndef RIGID
    // (The layer builds this program a second time with RIGID defined, for
    // models without bones.)
    if (u_nbones != 0) {
        vec3 ps = vec3(0.0), ns = vec3(0.0), ts = vec3(0.0);
        for (int i = 0; i < 4; i++) {
            // Out-of-range bone numbers in a model file stay inside the arrays.
            int b = clamp(int(vattr_bones[i]), 0, MAX_BONE - 1);
            float w = vattr_weights[i];
            ps += (u_bone_r[b] * (p - u_bone_c[b]) + u_bone_t[b]) * w;
            ns += (u_bone_r[b] * n) * w;
            ts += (u_bone_r[b] * t) * w;
        }
        p = ps;
        n = ns;
        t = ts;
    }
#endif
    vec4 eye = u_modelview * vec4(p, 1.0);
    v_viewer = eye.xyz / eye.w;
    v_normal = normalize(mat3(u_modelview) * n);
    v_tangent = normalize(mat3(u_modelview) * t);
    v_texcoord = vattr_texcoord;
    gl_Position = u_projection * eye;
}
