// The GL ES 2.0 renderer. Only calls that exist in GL ES 2.0 (and so in WebGL 1) are used:
// 16-bit indices, no vertex array objects, no client-side arrays.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/Log.h"
#include "base/Ref.h"
#include "render/Renderer.h"
#include "render/Shaders.h"
#include "scene/Texture.h"

namespace engine {

namespace {

constexpr const char* kTag = "render";
// 16-bit indices reach 65536 vertices: 16384 quads per glDrawElements.
constexpr size_t kMaxQuadsPerCall = 16384;
// One stencil bit per clipping level.
constexpr int kStencilLevels = 8;

GLuint compileShader(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[1024] = {0};
        glGetShaderInfoLog(s, sizeof info - 1, nullptr, info);
        ENGINE_LOGE(kTag, "shader does not compile: %s", info);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

struct Program {
    GLuint id = 0;
    GLint scale = -1, texture = -1, threshold = -1;

    bool build(const char* vs, const char* fs) {
        GLuint v = compileShader(GL_VERTEX_SHADER, vs);
        GLuint f = compileShader(GL_FRAGMENT_SHADER, fs);
        if (!v || !f) {
            if (v) glDeleteShader(v);
            if (f) glDeleteShader(f);
            return false;
        }
        id = glCreateProgram();
        glAttachShader(id, v);
        glAttachShader(id, f);
        // Fixed locations so one attribute set-up serves both programs.
        glBindAttribLocation(id, 0, "a_position");
        glBindAttribLocation(id, 1, "a_texCoord");
        glBindAttribLocation(id, 2, "a_color");
        glLinkProgram(id);
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char info[1024] = {0};
            glGetProgramInfoLog(id, sizeof info - 1, nullptr, info);
            ENGINE_LOGE(kTag, "shader program does not link: %s", info);
            glDeleteProgram(id);
            id = 0;
            return false;
        }
        scale = glGetUniformLocation(id, "u_scale");
        texture = glGetUniformLocation(id, "u_texture");
        threshold = glGetUniformLocation(id, "u_alphaThreshold");
        return true;
    }
};

class GLRenderer : public Renderer {
public:
    bool init();
    ~GLRenderer() override;

    void beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear) override;
    void endFrame() override;
    std::vector<uint8_t> readPixels(int& width, int& height) override;
    bool isNull() const override { return false; }

protected:
    void submitBatch(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) override;
    void applyStencilState() override;
    void applyScissorState() override;

private:
    struct GpuTexture {
        WeakPtr<Texture2D> owner;
        GLuint name = 0;
        uint32_t version = 0;
    };
    GLuint textureFor(Texture2D* texture);
    void sweepTextures();
    void useProgram(Program& p);

    Program plain_, stencil_;
    Program* currentProgram_ = nullptr;
    GLuint vbo_ = 0, ibo_ = 0, white_ = 0;
    GLint maxTextureSize_ = 2048;
    int frame_ = 0;
    bool blendAdditive_ = false;
    std::unordered_map<uint32_t, GpuTexture> textures_;  // by texture id
    std::unordered_set<std::string> reported_;            // pictures that could not be uploaded
    bool reportedDepth_ = false;
};

bool GLRenderer::init() {
    if (!glGetString(GL_VERSION)) {
        ENGINE_LOGE(kTag, "no current GL context");
        return false;
    }
    if (!plain_.build(shaders::kQuadVertex, shaders::kQuadFragment)) return false;
    if (!stencil_.build(shaders::kQuadVertex, shaders::kStencilFragment)) return false;

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);

    std::vector<uint16_t> indices(kMaxQuadsPerCall * 6);
    for (size_t i = 0; i < kMaxQuadsPerCall; ++i) {
        const auto b = static_cast<uint16_t>(i * 4);
        // Quads come as bl, br, tl, tr.
        const uint16_t q[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                               static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3)};
        std::memcpy(&indices[i * 6], q, sizeof q);
    }
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &vbo_);

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return glGetError() == GL_NO_ERROR;
}

GLRenderer::~GLRenderer() {
    // The context may already be gone at exit; deleting names then is a harmless no-op.
    if (!glGetString(GL_VERSION)) return;
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
    if (white_) glDeleteTextures(1, &white_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (plain_.id) glDeleteProgram(plain_.id);
    if (stencil_.id) glDeleteProgram(stencil_.id);
}

void GLRenderer::useProgram(Program& p) {
    if (currentProgram_ != &p) {
        glUseProgram(p.id);
        currentProgram_ = &p;
    }
    const float sx = viewportW_ > 0 ? 2.0f * designToPixels_ / static_cast<float>(viewportW_) : 1.0f;
    const float sy = viewportH_ > 0 ? 2.0f * designToPixels_ / static_cast<float>(viewportH_) : 1.0f;
    glUniform2f(p.scale, sx, sy);
}

void GLRenderer::beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear) {
    Renderer::beginFrame(viewportWidth, viewportHeight, designToPixels, clear);
    glViewport(0, 0, viewportWidth, viewportHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    blendAdditive_ = false;

    currentProgram_ = nullptr;
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glActiveTexture(GL_TEXTURE0);
}

void GLRenderer::endFrame() {
    Renderer::endFrame();
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    if (++frame_ % 120 == 0) sweepTextures();
}

void GLRenderer::sweepTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired()) {
            glDeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

GLuint GLRenderer::textureFor(Texture2D* texture) {
    if (!texture) return white_;
    auto it = textures_.find(texture->getId());
    if (it != textures_.end() && it->second.owner.get() == texture && it->second.version == texture->getVersion())
        return it->second.name;

    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    const auto& px = texture->getPixels();
    if (w <= 0 || h <= 0 || w > maxTextureSize_ || h > maxTextureSize_ ||
        px.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4u) {
        if (reported_.insert(texture->getName()).second)
            ENGINE_LOGE(kTag, "picture %s (%d x %d) cannot be drawn: the GL limit is %d pixels a side",
                        texture->getName().c_str(), w, h, static_cast<int>(maxTextureSize_));
        return 0;
    }

    GLuint name = 0;
    bool fresh = it == textures_.end() || it->second.owner.get() != texture;
    if (!fresh) {
        name = it->second.name;
    } else {
        if (it != textures_.end()) glDeleteTextures(1, &it->second.name);
        glGenTextures(1, &name);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (fresh) {
        // Non-power-of-two sizes need clamping and no mipmaps in GL ES 2.0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    GpuTexture& entry = textures_[texture->getId()];
    entry.owner = texture;
    entry.name = name;
    entry.version = texture->getVersion();
    texture->gpuHandle = name;
    texture->uploadedVersion = entry.version;
    return name;
}

void GLRenderer::submitBatch(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) {
    // Levels past the stencil's bits are not clipped (reported once): draw the stencil quads nowhere.
    if (writingStencil_ && stencilDepth_ > kStencilLevels) return;
    const GLuint tex = textureFor(texture);
    if (!tex) return;

    const float threshold = stencils_.empty() ? 1.0f : stencils_.back().alphaThreshold;
    const bool discarding = writingStencil_ && threshold < 1.0f;
    Program& p = discarding ? stencil_ : plain_;
    useProgram(p);
    glUniform1i(p.texture, 0);
    if (discarding) glUniform1f(p.threshold, threshold);

    const bool additive = blend == BlendMode::Additive;
    if (additive != blendAdditive_) {
        glBlendFunc(GL_ONE, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        blendAdditive_ = additive;
    }
    glBindTexture(GL_TEXTURE_2D, tex);

    for (size_t done = 0; done < count; done += kMaxQuadsPerCall) {
        const size_t n = std::min(kMaxQuadsPerCall, count - done);
        // Orphaning the buffer each time lets the driver keep drawing from the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Quad)), quads + done, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, r)));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, nullptr);
    }
}

void GLRenderer::applyStencilState() {
    const int depth = static_cast<int>(stencils_.size());
    if (depth == 0) {
        glDisable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    if (depth > kStencilLevels && !reportedDepth_) {
        reportedDepth_ = true;
        ENGINE_LOGW(kTag, "clipping nested deeper than %d levels: the inner ones do not clip", kStencilLevels);
    }
    glEnable(GL_STENCIL_TEST);
    if (writingStencil_) {
        if (depth > kStencilLevels) return;  // nothing is drawn into a level we have no bit for
        const GLuint bit = 1u << (depth - 1);
        // A fresh bit for this level; the outer levels' bits stay as they are.
        glStencilMask(bit);
        glClear(GL_STENCIL_BUFFER_BIT);
        glStencilFunc(GL_ALWAYS, static_cast<GLint>(bit), bit);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }
    // Children pass where every enclosing level agrees: its bit set, or clear when inverted.
    GLuint ref = 0, mask = 0;
    for (int i = 0; i < std::min(depth, kStencilLevels); ++i) {
        const GLuint bit = 1u << i;
        mask |= bit;
        if (!stencils_[static_cast<size_t>(i)].inverted) ref |= bit;
    }
    glStencilFunc(GL_EQUAL, static_cast<GLint>(ref), mask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GLRenderer::applyScissorState() {
    Rect r;
    if (!getScissor(r)) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const float s = designToPixels_;
    const int x0 = static_cast<int>(std::floor(r.getMinX() * s + 0.001f));
    const int y0 = static_cast<int>(std::floor(r.getMinY() * s + 0.001f));
    const int x1 = static_cast<int>(std::ceil(r.getMaxX() * s - 0.001f));
    const int y1 = static_cast<int>(std::ceil(r.getMaxY() * s - 0.001f));
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

std::vector<uint8_t> GLRenderer::readPixels(int& width, int& height) {
    width = viewportW_;
    height = viewportH_;
    if (width <= 0 || height <= 0) {
        width = height = 0;
        return {};
    }
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    if (glGetError() != GL_NO_ERROR) {
        width = height = 0;
        return {};
    }
    return out;
}

}  // namespace

std::unique_ptr<Renderer> createGLRenderer() {
    auto r = std::make_unique<GLRenderer>();
    if (!r->init()) {
        ENGINE_LOGE(kTag, "the GL renderer could not start; nothing will be drawn");
        return nullptr;
    }
    return r;
}

}  // namespace engine
