// Shaded spheres drawn as point sprites: each sprite is a sphere lit from
// uLightDir (eye space) with a diffuse and a specular term; the corners
// outside the sphere are dropped.
#version 120
uniform vec3 uLightDir;
varying vec4 vColor;
void main()
{
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    p.y = -p.y;
    float r2 = dot(p, p);
    if (r2 > 1.0)
        discard;
    vec3 n = vec3(p, sqrt(1.0 - r2));
    vec3 l = normalize(uLightDir);
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(reflect(-l, n), vec3(0.0, 0.0, 1.0)), 0.0), 24.0);
    gl_FragColor = vec4(vColor.rgb * (0.25 + 0.75 * diffuse) + vec3(0.4 * specular), vColor.a);
}
