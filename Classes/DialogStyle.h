#pragma once
// What every dialog shares: the button look, the click, and the toast bubble.
#include <initializer_list>
#include <string>

#include "scene/Node.h"
#include "ui/ControlButton.h"

// White titles in the button font for the given states, and the normal title (a text key in
// the layout) replaced by its text. Only control buttons among the container's children.
void styleDialogButtons(engine::Node* container, std::initializer_list<engine::ControlButton::State> states);

// The click every button handler starts with (only while the "sound" setting is on).
void playClickSound();

// A message bubble near the bottom of the screen: fades in, stays `seconds`, fades out and
// removes itself. Added to `host` at z-order 1000; nothing is shown without a host.
engine::Node* addToast(engine::Node* host, const std::string& text, float seconds);
void removeToast(engine::Node* toast);

// The tag of a button handler's sender (-1 when it is not a node).
int senderTag(engine::Ref* sender);
