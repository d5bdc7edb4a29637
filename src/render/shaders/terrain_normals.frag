#version 300 es
//#version 150
precision highp float;

uniform sampler2D u_tex;
uniform sampler2D u_base;

in vec2 v_texcoord;
in vec2 v_base;

out vec4 frag_color;

void main() {
    // The tile's s axis as drawn on screen turns the tile normal with it.
    vec2 ds = vec2(dFdx(v_texcoord.s), -dFdy(v_texcoord.s));
    vec2 m0 = dot(ds, ds) > 0.0 ? normalize(ds) : vec2(1.0, 0.0);
    vec2 m1 = vec2(-m0.y, m0.x);
    vec4 c = texture(u_tex, v_texcoord);
    vec3 n = c.xzy * 2.0 - 1.0;
    n.x = -n.x;
    n.xz = n.x * m0 + n.z * m1;
    // The ground normal from the base texel (r, g, b = normal x, light, normal z).
    vec4 q = texture(u_base, v_base);
    float gx = q.x * 2.0 - 1.0;
    float gz = q.z * 2.0 - 1.0;
    vec3 g = vec3(gx, sqrt(max(0.0, 1.0 - gx * gx - gz * gz)), gz);
    vec3 r0 = vec3(1.0, 0.0, 0.0);
    vec3 r1 = g;
    vec3 r2 = normalize(cross(r0, r1));
    r0 = normalize(cross(r1, r2));
    n = normalize(mat3(r0, r1, r2) * n);
    const float edge = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > edge * edge) {
        n.y = 0.0;
        n = normalize(n) * edge;
    }
    vec3 texel = (n + 1.0) * 0.5;
    texel.g = q.y;
    frag_color = vec4(texel, c.a);
}
