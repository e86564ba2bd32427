#pragma once
// Helpers every screen uses.
#include <string>

// The text of a UI key in the device's language ("share/local/Localized_zh" or "_en").
// A key with no text gives the key itself.
std::string localizedText(const std::string& key);
void resetLocalizedTexts();  // tests: forget the loaded table
// An effect plays once, only while the "sound" setting is on.
void playEffect(const std::string& file);
// Music plays only while the "music" setting is on.
void playMusic(const std::string& file, bool loop);
// The bottom strip a banner advert takes on the map and in the play scene is free for the game:
// the player removed ads, or the host shows no banner (the desktop).
bool isBannerStripFree();
