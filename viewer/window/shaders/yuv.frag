#version 440

layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    mat4 toRgb;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D lumaPlane;
layout(binding = 2) uniform sampler2D cbPlane;
layout(binding = 3) uniform sampler2D crPlane;

// The three planes of a 4:2:0 picture to RGB with the stream's own range and matrix.
void main()
{
    vec4 samples = vec4(texture(lumaPlane, texCoord).r, texture(cbPlane, texCoord).r,
                        texture(crPlane, texCoord).r, 1.0);
    vec3 rgb = clamp((toRgb * samples).rgb, 0.0, 1.0);
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
