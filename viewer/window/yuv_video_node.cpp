/*
 * Draws a decoded picture in the Qt Quick scene graph as three textures that a fragment shader
 * converts to RGB. YuvVideoNode owns its geometry and one YuvMaterial. show hands each picture to
 * the material, which points the plane textures at its samples and rebuilds the colour matrix.
 * place sets the quad and the filtering. At render time YuvShader copies the combined matrix, the
 * colour matrix and the opacity into the uniform block, then commits each plane's pending texture
 * work before binding it.
 */
#include "viewer/window/yuv_video_node.h"

#include "viewer/window/yuv_colour.h"

#include <QSGMaterialShader>

#include <cstring>

namespace ryn {

namespace {

// Offsets in the shaders' uniform block.
constexpr int matrixOffset = 0;
// A mat4 is 16 floats of 4 bytes, so the two matrices fill 0..127 and the opacity float sits at
// 128; this layout must match the compiled shaders.
constexpr int toRgbOffset = 64;
constexpr int opacityOffset = 128;
constexpr int firstPlaneBinding = 1;

class YuvShader : public QSGMaterialShader {
public:
    YuvShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/ryn/remote-screen/shaders/yuv.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/ryn/remote-screen/shaders/yuv.frag.qsb"));
    }

    bool updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial*) override
    {
        QByteArray& block = *state.uniformData();
        // Only the first 64 bytes are rewritten, and only when the matrix is dirty; otherwise the
        // block keeps its last value.
        if (state.isMatrixDirty())
            std::memcpy(block.data() + matrixOffset, state.combinedMatrix().constData(), 64);
        // Written every time: the node keeps one material and changes it in place when the stream's
        // colour range or matrix changes, so the old material handed in may be this very one.
        const auto* material = static_cast<YuvMaterial*>(newMaterial);
        std::memcpy(block.data() + toRgbOffset, material->toRgb().constData(), 64);
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(block.data() + opacityOffset, &opacity, 4);
        }
        // Returning true reports the block as changed, which always holds because toRgb is
        // rewritten on every call.
        return true;
    }

    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture, QSGMaterial* newMaterial,
                            QSGMaterial*) override
    {
        const int index = binding - firstPlaneBinding;
        // Only bindings 1 to 3 are planes (Y, Cb, Cr); for any other binding the texture pointer
        // is left untouched.
        if (index < 0 || index > 2)
            return;
        PlaneTexture& plane = static_cast<YuvMaterial*>(newMaterial)->plane(index);
        // Pending texture work is committed into this frame's resource batch before the texture is
        // handed back for binding.
        plane.commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = &plane;
    }
};

} // namespace

YuvMaterial::YuvMaterial()
{
    // Drawn as opaque, although the opacity still reaches the shader as a uniform.
    setFlag(Blending, false);
}

QSGMaterialType* YuvMaterial::type() const
{
    // A single static type is shared by every YuvMaterial, so all of them share one shader.
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* YuvMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new YuvShader;
}

// Ordering by address keeps compare consistent: a material is equal only to itself.
int YuvMaterial::compare(const QSGMaterial* other) const
{
    // Each picture has one node of its own: materials never merge.
    return this == other ? 0 : (this < other ? -1 : 1);
}

void YuvMaterial::setPicture(const DecodedPicture& picture)
{
    picture_ = picture;
    const QSize chroma(picture.chromaWidth(), picture.chromaHeight());
    planes_[0].setPlane(picture.luma, picture.lumaStride, QSize(picture.width, picture.height));
    planes_[1].setPlane(picture.cb, picture.cbStride, chroma);
    planes_[2].setPlane(picture.cr, picture.crStride, chroma);
    // The matrix comes from effectiveMatrix, so an unspecified code becomes 1 or 6 depending on
    // the height, as the test checks.
    toRgb_ = YuvColour::toRgb(picture.fullRange, picture.effectiveMatrix());
}

void YuvMaterial::setFiltering(QSGTexture::Filtering filtering)
{
    for (PlaneTexture& plane : planes_)
        plane.setFiltering(filtering);
}

YuvVideoNode::YuvVideoNode() : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    // The geometry and the material are members, so they live exactly as long as the node.
    setGeometry(&geometry_);
    setMaterial(&material_);
}

void YuvVideoNode::show(const DecodedPicture& picture)
{
    material_.setPicture(picture);
    markDirty(DirtyMaterial);
}

void YuvVideoNode::place(const QRectF& rect, double devicePixelRatio)
{
    // Texture coordinates 0..1 stretch the whole picture over rect.
    QSGGeometry::updateTexturedRectGeometry(&geometry_, rect, QRectF(0, 0, 1, 1));
    // Nearest filtering when drawnPixelForPixel holds for this rect, scale and picture size;
    // linear filtering otherwise.
    material_.setFiltering(drawnPixelForPixel(rect, devicePixelRatio, material_.pictureSize()) ? QSGTexture::Nearest
                                                                                                  : QSGTexture::Linear);
    // Filtering belongs to the material, so a move marks both the geometry and the material dirty.
    markDirty(DirtyGeometry | DirtyMaterial);
}

int YuvVideoNode::texturesMade() const
{
    int made = 0;
    // Adds up the textures each of the three planes has made.
    for (int i = 0; i < 3; ++i)
        made += material_.plane(i).texturesMade();
    return made;
}

} // namespace ryn
