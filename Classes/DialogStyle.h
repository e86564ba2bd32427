#pragma once
// What every dialog shares: the button look, the click, and the toast bubble.
#include <functional>
#include <initializer_list>
#include <vector>
#include <string>

#include "layout/LayoutReader.h"
#include "scene/Node.h"
#include "scene/Sprite.h"
#include "ui/ControlButton.h"

// Reads a screen's layout with T's loader registered under `loaderName`; the layer, not yet
// added anywhere, or null when the layout could not be read.
template <class T>
T* loadLayoutLayer(const char* loaderName, const char* file) {
    engine::RefPtr<engine::NodeLoaderLibrary> library = engine::NodeLoaderLibrary::create();
    library->registerNodeLoader(loaderName, engine::LayerLoaderOf<T>::loader());
    engine::LayoutReader* reader = new engine::LayoutReader(library.get());
    engine::Node* node = reader->readNodeGraphFromFile(file);
    reader->release();
    return dynamic_cast<T*>(node);
}

// White titles in the button font for the given states, and the normal title (a text key in
// the layout) replaced by its text. Only control buttons among the container's children.
void styleDialogButtons(engine::Node* container, std::initializer_list<engine::ControlButton::State> states);

// The click every button handler starts with (only while the "sound" setting is on).
void playClickSound();

// A message bubble near the bottom of the screen: fades in, stays `seconds`, fades out and
// removes itself. Added to `host` at kToastZOrder, above the dialogs (BaseLayer), so a dialog
// that stays open does not hide its own message; nothing is shown without a host.
constexpr int kToastZOrder = 1200;
engine::Node* addToast(engine::Node* host, const std::string& text, float seconds);
// Tools (the automation driver) hear of every toast shown.
void setToastObserver(std::function<void(const std::string& text, float seconds)> observer);
void removeToast(engine::Node* toast);

// A dialog whose panel (a nine-slice picture) would hold empty space below its last row: the
// panel ends `margin` points below the lowest visible button under `buttons` (the close
// button, tag 0, aside) and every child of the dialog but its dimming layer moves down by half
// the cut, so the dialog stays centred. Does nothing when there is nothing to cut.
void fitPanelToButtons(engine::Node* dialog, engine::Scale9Sprite* panel, engine::Node* buttons, float margin);

// The control buttons among a container's children, in child order, appended to out.
void collectButtons(engine::Node* container, std::vector<engine::RefPtr<engine::ControlButton>>& out);

// The tag of a button handler's sender (-1 when it is not a node).
int senderTag(engine::Ref* sender);

// A localized format filled with one value. Only the first conversion is filled (an integer
// conversion takes the number, "%s" the text); anything else in the text stays as written, so
// a text file can never make the game read arguments it did not pass.
std::string formatText(const std::string& format, int value);
std::string formatText(const std::string& format, const std::string& value);
