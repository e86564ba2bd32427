#pragma once
// Tells the player when progress does not reach the store: one non-blocking message on the
// running screen, whichever thread the failed write came from.

// Listens to the store's failed writes (once, at launch).
void installSaveNotice();
// After the store opened: says once on screen when this run cannot save, or when a damaged
// save was set aside.
void announceStoreState();
// The message as the player sees it now (the key's text), for callers that show it themselves.
void showProgressNotSaved();
