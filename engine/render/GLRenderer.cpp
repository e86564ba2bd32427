// The GL ES 2.0 renderer. Only calls that exist in GL ES 2.0 (and so in WebGL 1) are used:
// 16-bit indices, no vertex array objects, no client-side arrays.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/Log.h"
#include "base/Ref.h"
#include "render/Renderer.h"
#include "render/Shaders.h"
#include "scene/Texture.h"

namespace engine {

namespace {

// Draws batches of textured quads through GL, packing small pictures into shared page textures so
// that they can share a draw call. drawQuads finds or makes the picture's place in a page,
// rewrites the texture coordinates and hands the quads to the base class under the page's key;
// submitBatch later turns that key back into a GL texture, picks a program and draws. Pictures
// that get no place keep a texture of their own. The stencil, scissor and shade state kept by the
// base class is turned into GL state here. createGLRenderer needs a current GL context, and
// beginFrame must come before drawing because it binds the buffers and attributes that submitBatch
// relies on.
constexpr const char* kTag = "render";
// 16-bit indices reach 65536 vertices: 16384 quads per glDrawElements.
constexpr size_t kMaxQuadsPerCall = 16384;
// One stencil bit per clipping level.
constexpr int kStencilLevels = 8;
// Shared pages: every picture up to half a page wide and a page high is copied into one of a few large GL
// textures, so sprites of different pictures (buttons, panels, the piece sheet, glyph pages)
// still go out in one draw call. Each copy is framed by its own edge pixels, so filtering at a
// picture's edge never reaches its neighbour in the page.
// Wide rather than square: the play screen's pictures fit one page, and a new page costs half.
constexpr int kPageWidth = 4096, kPageHeight = 2048;
// At four bytes a pixel a full-size page takes 4096 * 2048 * 4 bytes = 32 MiB, so four of them
// take 128 MiB. Once no page has room, further pictures get their own textures.
constexpr int kMaxPages = 4;
// Pixels of frame on each side: a 100 x 50 picture takes 104 x 54 in its page.
constexpr int kPagePadding = 2;

// Returns 0 on failure, after logging the compiler's message and deleting the shader, so the
// caller has nothing to free for it.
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

// A linked program with its uniform locations. A location stays -1 when the program has no such
// uniform, and GL ignores writes to -1. The id is nonzero only after a successful build, which
// shadedProgram and the destructor depend on.
struct Program {
    GLuint id = 0;
    GLint scale = -1, texture = -1, threshold = -1, shade = -1, shadeArea = -1, shadeHoles = -1;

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
        // GL only marks an attached shader for deletion, so both live on inside the program and go
        // when it is deleted.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char info[1024] = {0};
            glGetProgramInfoLog(id, sizeof info - 1, nullptr, info);
            ENGINE_LOGE(kTag, "shader program does not link: %s", info);
            glDeleteProgram(id);
            // Back to 0, so that nobody takes the deleted program for a usable one.
            id = 0;
            return false;
        }
        scale = glGetUniformLocation(id, "u_scale");
        texture = glGetUniformLocation(id, "u_texture");
        threshold = glGetUniformLocation(id, "u_alphaThreshold");
        shade = glGetUniformLocation(id, "u_shade");
        shadeArea = glGetUniformLocation(id, "u_shadeArea");
        shadeHoles = glGetUniformLocation(id, "u_shadeHoles");
        return true;
    }
};

// Keeps two texture caches side by side: slots_ for pictures living in a page and textures_ for
// those with a texture of their own. Both are looked up by texture id and both check the owner and
// the version, so a changed picture is uploaded again when it is next used.
class GLRenderer : public Renderer {
public:
    bool init();
    ~GLRenderer() override;

    void beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear) override;
    void endFrame() override;
    void drawQuads(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) override;
    std::vector<uint8_t> readPixels(int& width, int& height) override;
    bool isNull() const override { return false; }

protected:
    void submitBatch(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) override;
    void applyStencilState() override;
    void applyScissorState() override;

private:
    // The owner is weak, so the cache never keeps a picture alive; sweepTextures frees the GL name
    // after the picture has gone.
    struct GpuTexture {
        WeakPtr<Texture2D> owner;
        GLuint name = 0;
        uint32_t version = 0;
    };
    // The page's skyline: the used height over each run of columns, left to right.
    struct Span {
        int x, y, w;
    };
    // The key is a tiny picture that only lends its address to the page: the base class compares
    // textures by pointer, and equal keys let quads of different pictures share a batch.
    struct Page {
        GLuint name = 0;
        RefPtr<Texture2D> key;  // stands for the page in batches
        std::vector<Span> skyline;
        int live = 0;  // slots whose picture still exists
    };
    // Version 0 marks a slot that has not been filled yet; uploadSlot then skips the flush.
    struct Slot {
        WeakPtr<Texture2D> owner;
        size_t page = 0;
        int x = 0, y = 0, w = 0, h = 0;  // the picture's pixels inside the page
        uint32_t version = 0;
    };
    GLuint textureFor(Texture2D* texture);
    const Slot* slotFor(Texture2D* texture);
    bool place(Page& page, int w, int h, int& x, int& y);
    void uploadSlot(Slot& slot, Texture2D* texture);
    void sweepTextures();
    void useProgram(Program& p);
    void setShadeUniforms(const Program& p);

    Program& shadedProgram(size_t holes);

    Program plain_, stencil_;
    Program shaded_[Shade::kMaxHoles + 1];  // by number of holes, built when first needed
    bool shadedBroken_[Shade::kMaxHoles + 1] = {};
    // The program GL has in use, to save repeated glUseProgram calls; null at the start of a
    // frame.
    Program* currentProgram_ = nullptr;
    GLuint vbo_ = 0, ibo_ = 0;
    RefPtr<Texture2D> white_;    // what a null texture draws with
    int pageW_ = 0, pageH_ = 0;  // 0: pages off (a small GL limit)
    std::vector<Page> pages_;
    std::unordered_map<uint32_t, Slot> slots_;  // by texture id
    // Leads from a page's key to its index in pages_. The raw pointers stay valid because each
    // Page holds a reference to its key.
    std::unordered_map<const Texture2D*, size_t> pageByKey_;
    std::vector<Quad> remapped_;
    GLint maxTextureSize_ = 2048;
    int frame_ = 0;
    // Mirrors the blend function set in GL. Code that calls glBlendFunc must update it too, or
    // submitBatch will skip a change it needs.
    bool blendAdditive_ = false;
    std::unordered_map<uint32_t, GpuTexture> textures_;  // by texture id
    std::unordered_set<std::string> reported_;           // pictures that could not be uploaded
    bool reportedDepth_ = false;
};

bool GLRenderer::init() {
    // GL gives no version string without a current context, and the calls below would then have no
    // effect.
    if (!glGetString(GL_VERSION)) {
        ENGINE_LOGE(kTag, "no current GL context");
        return false;
    }
    if (!plain_.build(shaders::kQuadVertex, shaders::kQuadFragment)) return false;
    if (!stencil_.build(shaders::kQuadVertex, shaders::kStencilFragment)) return false;

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);

    // The index pattern is the same for every batch, so it is built once. The second quad gets 4,
    // 5, 6, 6, 5, 7, and the last one ends at 16383 * 4 + 3 = 65535, the largest 16-bit value.
    std::vector<uint16_t> indices(kMaxQuadsPerCall * 6);
    for (size_t i = 0; i < kMaxQuadsPerCall; ++i) {
        const auto b = static_cast<uint16_t>(i * 4);
        // Quads come as bl, br, tl, tr.
        const uint16_t q[6] = {b,
                               static_cast<uint16_t>(b + 1),
                               static_cast<uint16_t>(b + 2),
                               static_cast<uint16_t>(b + 2),
                               static_cast<uint16_t>(b + 1),
                               static_cast<uint16_t>(b + 3)};
        std::memcpy(&indices[i * 6], q, sizeof q);
    }
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &vbo_);

    // Plain quads use an opaque white picture, so they go through the same textured path as the
    // rest.
    Image white;
    white.width = white.height = 2;
    white.rgba.assign(2 * 2 * 4, 255);
    white.premultiplied = true;
    white_ = Texture2D::createWithImage(white, "(white)");
    // Under a limit of 2048 the page size stays 0 and slotFor turns every picture away. At exactly
    // 2048 a page is 2048 x 2048 instead of 4096 x 2048.
    if (maxTextureSize_ >= 2048) {
        pageW_ = std::min<int>(kPageWidth, maxTextureSize_);
        pageH_ = std::min<int>(kPageHeight, maxTextureSize_);
    }
    return glGetError() == GL_NO_ERROR;
}

GLRenderer::~GLRenderer() {
    // The context may already be gone at exit; deleting names then is a harmless no-op.
    if (!glGetString(GL_VERSION)) return;
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
    for (Page& p : pages_) glDeleteTextures(1, &p.name);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (plain_.id) glDeleteProgram(plain_.id);
    if (stencil_.id) glDeleteProgram(stencil_.id);
    for (Program& p : shaded_)
        if (p.id) glDeleteProgram(p.id);
}

// Selects the program and sets its scale from design units to clip space, which is 2 units wide.
// With a viewport of 1280 pixels and 2 pixels per design unit the scale is 2 * 2 / 1280 =
// 0.003125, so 640 design units span the whole width. Uniforms belong to a program, so the scale
// is set on each call and follows a changed viewport. An empty viewport gives 1 instead of a
// division by zero.
void GLRenderer::useProgram(Program& p) {
    if (currentProgram_ != &p) {
        glUseProgram(p.id);
        currentProgram_ = &p;
    }
    const float sx = viewportW_ > 0 ? 2.0f * designToPixels_ / static_cast<float>(viewportW_) : 1.0f;
    const float sy = viewportH_ > 0 ? 2.0f * designToPixels_ / static_cast<float>(viewportH_) : 1.0f;
    glUniform2f(p.scale, sx, sy);
}

// Builds one program per number of holes, on first use, with the count compiled in as HOLES.
// Counts above the maximum use the largest program. A failed build is remembered, so it is not
// tried again for each batch, and plain_ takes its place.
Program& GLRenderer::shadedProgram(size_t holes) {
    holes = std::min(holes, Shade::kMaxHoles);
    Program& p = shaded_[holes];
    if (p.id || shadedBroken_[holes]) return p.id ? p : plain_;
    const std::string source = "#define HOLES " + std::to_string(holes) + "\n" + shaders::kShadedFragment;
    if (!p.build(shaders::kQuadVertex, source.c_str())) {
        // Drawn unshaded rather than not at all (reported once by the build).
        shadedBroken_[holes] = true;
        return plain_;
    }
    return p;
}

void GLRenderer::setShadeUniforms(const Program& p) {
    // gl_FragCoord counts from the drawable's corner, the viewport may sit inside it.
    const float s = designToPixels_;
    // The offset counts only when a frame size is set; otherwise the viewport starts at the
    // drawable's corner. With 2 pixels per unit and a viewport at x = 100, a left edge at 10
    // becomes 10 * 2 + 100 = 120.
    const float dx = frameW_ > 0 ? static_cast<float>(viewportX_) : 0, dy = frameH_ > 0 ? static_cast<float>(viewportY_) : 0;
    auto pixels = [&](const Rect& r, float* out) {
        out[0] = r.getMinX() * s + dx;
        out[1] = r.getMinY() * s + dy;
        out[2] = r.getMaxX() * s + dx;
        out[3] = r.getMaxY() * s + dy;
    };
    float area[4], holes[4 * Shade::kMaxHoles] = {0};
    pixels(shade_.area, area);
    // Holes past the maximum are dropped, in step with the cap in shadedProgram, so the array
    // never outgrows the one the program was built with.
    const size_t n = std::min(shade_.holes.size(), Shade::kMaxHoles);
    for (size_t i = 0; i < n; ++i) pixels(shade_.holes[i], &holes[i * 4]);
    glUniform1f(p.shade, shade_.factor);
    glUniform4fv(p.shadeArea, 1, area);
    if (n > 0) glUniform4fv(p.shadeHoles, static_cast<GLsizei>(n), holes);
}

// Puts GL into a known state for the frame, whatever ran before it. The boxed case has a frame
// larger than the viewport, with bands around the picture.
void GLRenderer::beginFrame(int viewportWidth, int viewportHeight, float designToPixels, const Color4F& clear) {
    Renderer::beginFrame(viewportWidth, viewportHeight, designToPixels, clear);
    const bool boxed = frameW_ > 0 && frameH_ > 0;
    glViewport(0, 0, boxed ? frameW_ : viewportWidth, boxed ? frameH_ : viewportHeight);
    // glClear obeys the scissor box, the colour mask and the stencil mask, so all three are reset
    // before it. A scissor left on would clear only part of the frame.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClearStencil(0);
    // The whole frame, bands included: they never show an old frame's pixels.
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (boxed) glViewport(viewportX_, viewportY_, viewportWidth, viewportHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    blendAdditive_ = false;

    // Makes the first batch call glUseProgram again, whichever program was in use before this
    // frame.
    currentProgram_ = nullptr;
    // submitBatch fills and draws from whatever is bound here without binding it again, so nothing
    // may bind other buffers during the frame.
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
    // Dead pictures are looked for once in 120 frames, as the sweep walks both caches in full.
    if (++frame_ % 120 == 0) sweepTextures();
}

// Frees what belonged to pictures that no longer exist. A texture of its own is deleted at once,
// but a place in a page cannot be handed back singly: the skyline only grows until the page's last
// picture is gone.
void GLRenderer::sweepTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired()) {
            glDeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->second.owner.expired()) {
            Page& p = pages_[it->second.page];
            // A page whose pictures are all gone is filled again from the start.
            if (--p.live == 0) p.skyline = {Span{0, 0, pageW_}};
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}

// Lowest place along the skyline (then the narrowest run), so pictures of mixed heights pack
// tightly in whatever order they are first drawn.
bool GLRenderer::place(Page& page, int w, int h, int& x, int& y) {
    // The spans run from left to right without gaps and their widths add up to the page's width.
    // For example, 104 x 54 in an empty 4096-wide page lands at 0, 0 and leaves {0, 54, 104} and
    // {104, 0, 3992}. Next, 204 x 54 would rest at height 54 over the first span but at 0 over the
    // second, so it goes to x = 104.
    std::vector<Span>& sky = page.skyline;
    size_t best = sky.size();
    int bestY = pageH_ + 1, bestW = 0;
    for (size_t i = 0; i < sky.size(); ++i) {
        // The spans are sorted by x, so once one starts too far right all later ones do too.
        if (sky[i].x + w > pageW_) break;
        // A picture may lie across several spans and then rests on the highest of them.
        int top = 0, covered = 0;
        for (size_t j = i; covered < w && j < sky.size(); ++j) {
            top = std::max(top, sky[j].y);
            covered += sky[j].w;
        }
        if (top + h > pageH_) continue;
        if (top < bestY || (top == bestY && sky[i].w < bestW)) {
            best = i;
            bestY = top;
            bestW = sky[i].w;
        }
    }
    // x and y are written only on success, so the caller can try the next page with the same
    // variables.
    if (best == sky.size()) return false;
    x = sky[best].x;
    y = bestY;
    sky.insert(sky.begin() + static_cast<std::ptrdiff_t>(best), Span{x, y + h, w});
    // The spans now under the picture shrink or go.
    for (size_t k = best + 1; k < sky.size();) {
        // Measured afresh from each span's own left edge. A 50-wide span under a 104-wide picture
        // ends at width -54 and is erased; the next one is then cut by the remaining 54.
        const int overlap = x + w - sky[k].x;
        if (overlap <= 0) break;
        sky[k].x += overlap;
        sky[k].w -= overlap;
        if (sky[k].w > 0) break;
        sky.erase(sky.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Neighbours of equal height become one span, which keeps the list short. In the example
    // above, {0, 54, 104} and {104, 54, 204} join into {0, 54, 308}.
    for (size_t k = 0; k + 1 < sky.size();) {
        if (sky[k].y == sky[k + 1].y) {
            sky[k].w += sky[k + 1].w;
            sky.erase(sky.begin() + static_cast<std::ptrdiff_t>(k + 1));
        } else {
            ++k;
        }
    }
    return true;
}

void GLRenderer::uploadSlot(Slot& slot, Texture2D* texture) {
    Page& page = pages_[slot.page];
    // Quads still waiting that show the old pixels would otherwise draw with the new ones (a new
    // slot has no such quads).
    if (slot.version != 0 && !batch_.empty() && batchTexture_ == page.key.get()) flush();
    const int p = kPagePadding, w = slot.w, h = slot.h, pw = w + 2 * p, ph = h + 2 * p;
    const uint8_t* src = texture->getPixels().data();
    // Holds the picture with its frame, so a single upload writes both. Clamping the source row
    // repeats the first and last rows above and below, and the loop over x repeats the first and
    // last pixel of each row, corners included.
    std::vector<uint8_t> framed(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4u);
    for (int y = 0; y < ph; ++y) {
        const uint8_t* row = &src[static_cast<size_t>(std::clamp(y - p, 0, h - 1)) * w * 4];
        uint8_t* out = &framed[static_cast<size_t>(y) * pw * 4];
        for (int x = 0; x < p; ++x) {
            std::memcpy(out + x * 4, row, 4);
            std::memcpy(out + (p + w + x) * 4, row + (w - 1) * 4, 4);
        }
        std::memcpy(out + p * 4, row, static_cast<size_t>(w) * 4);
    }
    glBindTexture(GL_TEXTURE_2D, page.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, slot.x - p, slot.y - p, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, framed.data());
    slot.version = texture->getVersion();
    texture->gpuHandle = page.name;
    // The versions now match, so the picture is not uploaded again until its version changes.
    texture->uploadedVersion = slot.version;
}

// Returns the picture's place in a page, making or refreshing it as needed, or null when the
// picture must use its own texture. The pointer leads into slots_ and holds until that entry is
// erased, which sweepTextures does at the end of a frame.
const GLRenderer::Slot* GLRenderer::slotFor(Texture2D* texture) {
    if (pageW_ == 0) return nullptr;
    auto it = slots_.find(texture->getId());
    // The id alone is not enough: the entry counts only while its owner is this very object.
    if (it != slots_.end() && it->second.owner.get() == texture) {
        if (it->second.version != texture->getVersion()) uploadSlot(it->second, texture);
        return &it->second;
    }
    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    const int fw = w + 2 * kPagePadding, fh = h + 2 * kPagePadding;
    // Big pictures and broken ones take the plain path (which reports the broken ones).
    if (w <= 0 || h <= 0 || fw > pageW_ / 2 || fh > pageH_ ||
        texture->getPixels().size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4u)
        return nullptr;

    // The page count stands for "none found". If a page is then added, the same number is its
    // index.
    size_t page = pages_.size();
    int x = 0, y = 0;
    // The first page with room wins, so earlier pages fill up before a new one is made.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (place(pages_[i], fw, fh, x, y)) {
            page = i;
            break;
        }
    if (page == pages_.size()) {
        if (pages_.size() >= static_cast<size_t>(kMaxPages)) return nullptr;
        Page fresh;
        glGenTextures(1, &fresh.name);
        glBindTexture(GL_TEXTURE_2D, fresh.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pageW_, pageH_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &fresh.name);
            // A size of 0 makes slotFor return null at its first line from now on, also for
            // pictures that already have a slot.
            pageW_ = pageH_ = 0;  // no memory for pages: every picture keeps its own texture
            ENGINE_LOGW(kTag, "no memory for shared texture pages; drawing each picture on its own");
            return nullptr;
        }
        Image one;
        // The pixel is never uploaded: textureFor recognises the key and answers with the page's
        // GL name.
        one.width = one.height = 1;
        one.rgba.assign(4, 0);
        fresh.key = Texture2D::createWithImage(one, "(page)");
        fresh.skyline = {Span{0, 0, pageW_}};
        pageByKey_[fresh.key.get()] = pages_.size();
        pages_.push_back(std::move(fresh));
        if (!place(pages_[page], fw, fh, x, y)) return nullptr;
    }
    Slot& slot = slots_[texture->getId()];
    // Clears what an earlier owner of the id left behind, including its version, so that
    // uploadSlot sees a new slot.
    slot = Slot{};
    slot.owner = texture;
    slot.page = page;
    slot.x = x + kPagePadding;
    slot.y = y + kPagePadding;
    slot.w = w;
    slot.h = h;
    ++pages_[page].live;
    uploadSlot(slot, texture);
    return &slot;
}

// Moves the quads' texture coordinates into the page before they are batched. slotFor comes first,
// since it may upload new pixels and must flush the waiting quads that show the old ones.
void GLRenderer::drawQuads(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) {
    if (!quads || count == 0) return;
    Texture2D* source = texture ? texture : white_.get();
    const Slot* slot = slotFor(source);
    if (!slot) {
        Renderer::drawQuads(source, blend, quads, count);
        return;
    }
    // Texture coordinates of the picture become those of its place in the page.
    const float pw = static_cast<float>(pageW_), ph = static_cast<float>(pageH_);
    // A picture at x = 1024 and 512 wide in a 4096-wide page has u0 = 0.25 and du = 0.125, so its
    // middle, u = 0.5, becomes 0.3125.
    const float u0 = static_cast<float>(slot->x) / pw, du = static_cast<float>(slot->w) / pw;
    const float v0 = static_cast<float>(slot->y) / ph, dv = static_cast<float>(slot->h) / ph;
    // The caller's quads are const, so a copy is changed; the member vector keeps its memory from
    // call to call.
    remapped_.assign(quads, quads + count);
    for (Quad& q : remapped_)
        for (Vertex* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
            v->u = u0 + v->u * du;
            v->v = v0 + v->v * dv;
        }
    Renderer::drawQuads(pages_[slot->page].key.get(), blend, remapped_.data(), count);
}

// Gives the GL name to bind for a batch, uploading a picture with its own texture when it is new
// or changed. Returns 0 for a picture that cannot be drawn, and submitBatch then drops the batch.
GLuint GLRenderer::textureFor(Texture2D* texture) {
    if (!texture) texture = white_.get();
    // Page keys come first: they have pixels of their own and would otherwise get a separate
    // texture.
    if (auto page = pageByKey_.find(texture); page != pageByKey_.end()) return pages_[page->second].name;
    auto it = textures_.find(texture->getId());
    if (it != textures_.end() && it->second.owner.get() == texture && it->second.version == texture->getVersion())
        return it->second.name;

    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    const auto& px = texture->getPixels();
    if (w <= 0 || h <= 0 || w > maxTextureSize_ || h > maxTextureSize_ ||
        px.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4u) {
        // Remembered by name, so a bad picture is logged once and not on every frame.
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
        // The id now belongs to another object, so the former owner's texture goes before its
        // entry is overwritten.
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
    // Must run before the bind further down, as an upload leaves its own texture bound.
    const GLuint tex = textureFor(texture);
    if (!tex) return;

    const float threshold = stencils_.empty() ? 1.0f : stencils_.back().alphaThreshold;
    // At a threshold of 1 the whole quad shapes the clip and the plain program will do; below 1
    // the stencil program is given the threshold.
    const bool discarding = writingStencil_ && threshold < 1.0f;
    // Stencil writes draw no colour, so they need no shade.
    const bool shaded = shading_ && !writingStencil_;
    Program& p = discarding ? stencil_ : shaded ? shadedProgram(shade_.holes.size()) : plain_;
    useProgram(p);
    glUniform1i(p.texture, 0);
    if (discarding) glUniform1f(p.threshold, threshold);
    // plain_ stands in when the shaded program failed to build, and it gets no shade values.
    if (shaded && &p != &plain_) setShadeUniforms(p);

    const bool additive = blend == BlendMode::Additive;
    if (additive != blendAdditive_) {
        glBlendFunc(GL_ONE, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        blendAdditive_ = additive;
    }
    glBindTexture(GL_TEXTURE_2D, tex);

    // Splits a batch to fit the index buffer: 40000 quads go out as 16384, 16384 and 7232.
    for (size_t done = 0; done < count; done += kMaxQuadsPerCall) {
        const size_t n = std::min(kMaxQuadsPerCall, count - done);
        // Orphaning the buffer each time lets the driver keep drawing from the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Quad)), quads + done, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
        // Colours are four bytes, and GL_TRUE scales them so that 255 reaches the shader as 1.0.
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, r)));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, nullptr);
    }
}

// Has three cases: no clipping, drawing the shape of the innermost level, and drawing the children
// inside all levels. Each level owns one stencil bit, level 1 the lowest.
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
        // The stencil mask applies to the clear too, so only this level's bit is wiped, including
        // what an earlier sibling at the same depth left there.
        glClear(GL_STENCIL_BUFFER_BIT);
        glStencilFunc(GL_ALWAYS, static_cast<GLint>(bit), bit);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        // The shape goes into the stencil only and must not show on screen.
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
    // With three levels of which the second is inverted, mask is 1 + 2 + 4 = 7 and ref is 1 + 4 =
    // 5: pixels pass where bits 1 and 4 are set and bit 2 is clear.
    glStencilFunc(GL_EQUAL, static_cast<GLint>(ref), mask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // Children must not change the bits they are tested against.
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
    // Rounds outwards so that partly covered pixels stay visible, while the 0.001 absorbs float
    // error: an edge computed as 14.9999 gives 15 and not 14, and a far edge of 30.0001 gives 30
    // and not 31.
    const int x0 = static_cast<int>(std::floor(r.getMinX() * s + 0.001f));
    const int y0 = static_cast<int>(std::floor(r.getMinY() * s + 0.001f));
    const int x1 = static_cast<int>(std::ceil(r.getMaxX() * s - 0.001f));
    const int y1 = static_cast<int>(std::ceil(r.getMaxY() * s - 0.001f));
    glEnable(GL_SCISSOR_TEST);
    const int dx = frameW_ > 0 ? viewportX_ : 0, dy = frameH_ > 0 ? viewportY_ : 0;
    // GL rejects a negative size, so an empty or reversed rectangle becomes 0 and hides
    // everything.
    glScissor(x0 + dx, y0 + dy, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// Reads the whole frame, bands included, as RGBA rows from the bottom up, which is GL's order. An
// empty frame or a GL error gives an empty vector and sets both sizes to 0.
std::vector<uint8_t> GLRenderer::readPixels(int& width, int& height) {
    width = frameW_ > 0 && frameH_ > 0 ? frameW_ : viewportW_;
    height = frameW_ > 0 && frameH_ > 0 ? frameH_ : viewportH_;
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

// Returns null when init fails. The half-built renderer is destroyed on the way out, and its
// destructor deletes only the programs and buffers that were made.
std::unique_ptr<Renderer> createGLRenderer() {
    auto r = std::make_unique<GLRenderer>();
    if (!r->init()) {
        ENGINE_LOGE(kTag, "the GL renderer could not start; nothing will be drawn");
        return nullptr;
    }
    return r;
}

}  // namespace engine
