// Textured point sprites. The fourth vertex component carries the particle's
// size; the pixel size falls off with the eye distance by GL's point
// attenuation and stays within GL's point size range.
#version 120
varying vec4 vColor;
void main()
{
    vec4 eye = gl_ModelViewMatrix * vec4(gl_Vertex.xyz, 1.0);
    float d = length(eye.xyz);
    float att = gl_Point.distanceConstantAttenuation + gl_Point.distanceLinearAttenuation * d
              + gl_Point.distanceQuadraticAttenuation * d * d;
    gl_PointSize = clamp(gl_Vertex.w * 100.0 / sqrt(max(att, 1e-6)), gl_Point.sizeMin, gl_Point.sizeMax);
    vColor = gl_Color;
    gl_Position = gl_ProjectionMatrix * eye;
}
