#pragma once
// Texts that sit in a box must stay inside it: a button's title inside the button, clear of its
// rounded ends; a label inside the picture it is drawn on (its parent sprite, or the background
// sprite it carries as a child). One message per text out of its box, naming both.
#include <string>
#include <vector>

#include "scene/Node.h"

engine::Rect screenRectOf(const engine::Node* node);
// The visible sprites under root that show the picture file `picture`, in drawing order.
std::vector<const engine::Node*> spritesShowing(const engine::Node* root, const std::string& picture);
std::vector<std::string> textsOutOfTheirBoxes(const engine::Node* root);

// A dialog's title stays on its ribbon's plate ("images/dialog_title.png" without its tails).
std::vector<std::string> titlesOffTheirRibbon(const engine::Node* root);

// Titled buttons of a dialog on "images/dialog_bg.png" stay within the picture's inner frame
// (15 points in from its sides), so no button crosses the frame line.
std::vector<std::string> buttonsAcrossTheDialogFrame(const engine::Node* root);

// The inner frame of the dialog picture under root (empty when there is none).
engine::Rect dialogFrameOf(const engine::Node* root);
// A dialog's panel ends near its content: at most `most` points of its inner frame lie empty
// below the lowest control or text.
std::vector<std::string> emptySpaceInTheDialog(const engine::Node* root, float most);
// No band across a dialog's inner frame taller than `most` points shows nothing (text, control
// or picture), from the frame's top edge to its bottom: a hidden row must not leave its room.
std::vector<std::string> emptyBandsInTheDialog(const engine::Node* root, float most);
