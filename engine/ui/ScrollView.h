#pragma once
// A viewport onto a container node, clipped to the view size. Its own touch handling can be
// switched off, so a screen can drive the offset itself.
#include <string>

#include "base/Ref.h"
#include "scene/Label.h"
#include "scene/Node.h"

namespace engine {

class EventListenerTouchOneByOne;

class ScrollView : public Node {
public:
    enum class Direction { HORIZONTAL, VERTICAL, BOTH };
    static ScrollView* create(const Size& viewSize, Node* container = nullptr);
    bool initWithViewSize(const Size& viewSize, Node* container);
    const char* getClassName() const override { return "ScrollView"; }

    void setContainer(Node* container);
    Node* getContainer() const { return container_; }
    // The view size is the content size (setting either sets both).
    void setViewSize(const Size& s);
    const Size& getViewSize() const { return viewSize_; }
    void setDirection(Direction d) { direction_ = d; }
    // Animated offsets move over 0.15 s unless another duration is given.
    void setContentOffset(const Vec2& offset, bool animated = false);
    void setContentOffsetInDuration(const Vec2& offset, float seconds);
    Vec2 getContentOffset() const;
    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const;
    void setTouchEnabled(bool on);
    bool isTouchEnabled() const { return touchEnabled_; }
    void setBounceable(bool b) { bounceable_ = b; }
    bool isDragging() const { return dragging_; }
    void setClippingToBounds(bool c) { clipping_ = c; }

    void onEnter() override;
    void onExit() override;
    void visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) override;
    bool clipsChildren() const override { return clipping_; }

protected:
    void onContentSizeChanged() override { viewSize_ = contentSize_; }

private:
    Node* container_ = nullptr;
    Size viewSize_;
    Direction direction_ = Direction::BOTH;
    bool touchEnabled_ = true, bounceable_ = true, dragging_ = false, clipping_ = true;
    RefPtr<EventListenerTouchOneByOne> listener_;
};

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void editingDidBegin(TextField*) {}
    virtual void editingDidEnd(TextField*) {}
    virtual void textChanged(TextField*, const std::string& text) {}
    virtual void editingReturn(TextField*) {}
};

// A single-line text field. A tap focuses it (and puts the caret at the tapped character); the
// host delivers typed text to the focused field through TextField::getFocused(). Typing and
// deleting happen at the caret, which blinks while the field is edited.
class TextField : public Node {
public:
    static TextField* create(const Size& size, const std::string& backgroundFrameOrFile = "");
    bool initWithSize(const Size& size, const std::string& background);
    const char* getClassName() const override { return "TextField"; }
    void setText(const std::string& text);  // cut to the maximum length (in bytes, whole UTF-8 characters)
    const std::string& getText() const { return text_; }
    void setMaxLength(int n) { maxLength_ = n; }
    int getMaxLength() const { return maxLength_; }
    // Typed letters a-z come out as capitals (for codes).
    void setUpperCase(bool on) { upperCase_ = on; }
    bool isUpperCase() const { return upperCase_; }
    void setPlaceHolder(const std::string& p);
    const std::string& getPlaceHolder() const { return placeholder_; }
    void setFontColor(const Color3B& c);
    void setFont(const std::string& name, float size);
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }
    TextFieldDelegate* getDelegate() const { return delegate_; }

    // Editing, from a tap or the host.
    void beginEditing();
    void endEditing();
    bool isEditing() const { return editing_; }
    void insertText(const std::string& utf8);  // at the caret, as much as the limit leaves room for
    void deleteBackward();                     // the character before the caret
    void returnPressed();
    static TextField* getFocused();

    // The caret as a byte offset into the text: clamped to it and moved back to a character's
    // start. setText puts it at the end.
    void setCursor(size_t offset);
    size_t getCursor() const { return cursor_; }
    void moveCursor(int characters);  // by whole characters, negative to the left; stops at the ends
    void deleteForward();             // the character after the caret

    void onEnter() override;
    void onExit() override;

private:
    void refreshLabel();
    float textWidth(const std::string& utf8) const;
    size_t offsetAt(float x) const;  // the character boundary nearest to x (node space)
    void showCaret();                // placed at the cursor, lit, blinking from now
    std::string text_, placeholder_;
    size_t cursor_ = 0;
    int maxLength_ = 0;  // 0: no limit
    bool editing_ = false, upperCase_ = false;
    TextFieldDelegate* delegate_ = nullptr;
    Label* label_ = nullptr;
    RefPtr<Label> measure_;  // never drawn: widths of the text before the caret
    Node* caret_ = nullptr;
    RefPtr<EventListenerTouchOneByOne> listener_;
};

}  // namespace engine
