#pragma once
// Tells the player when progress does not reach the store: one non-blocking message on the
// running screen, whichever thread the failed write came from.

// Listens to the store's failed writes (once, at launch).
void installSaveNotice();
// After the store opened: says once on screen when this run cannot save, or when a damaged
// save was set aside.
void announceStoreState();
// Shows the "not saved" message on the running screen, at most once in a quiet spell. A screen
// whose own step failed to save (a reward the player just asked for) passes answersPlayer: the
// player is answered even within the spell, and the notice the failed write queued stays quiet.
void showProgressNotSaved(bool answersPlayer = false);
