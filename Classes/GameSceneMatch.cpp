// Match detection: the lines through a piece that has just arrived, their shape and the
// counters they hand to the pieces around them.
#include <algorithm>
#include <cstdio>

#include "GameHelpers.h"
#include "GameScene.h"

using namespace engine;

// Turns a settled piece into a cleared line and into credit for the pieces around it.
// getMatchResult measures the row and column through the piece, chooses a weight from their
// lengths, and gathers one list to clear and one ring to credit. The pop helpers only collect
// pieces and play a sound; removal happens in getMatchResult after the numbers and effects are
// handed out, because those need the pieces still in place.
void GameScene::popH(int x, int y, CandyList& out) {
    if (!candyAt(x, y)) return;
    for (int i = 0; i < kCols; ++i)
        if (Candy* c = candyAt(i, y); c && c->isBasicType()) out.emplace_back(c);
    playEffect("sounds/teshu_candy.wav");
}

void GameScene::popS(int x, int y, CandyList& out) {
    if (!candyAt(x, y)) return;
    for (int j = 0; j < kRows; ++j)
        if (Candy* c = candyAt(x, j); c && c->isBasicType()) out.emplace_back(c);
    playEffect("sounds/teshu_candy.wav");
}

// The piece where row and column cross is added twice; getMatchResult filters repeats when it
// copies the list into the ring.
void GameScene::popHS(int x, int y, CandyList& out) {
    if (!candyAt(x, y)) return;
    for (int i = 0; i < kCols; ++i)
        if (Candy* c = candyAt(i, y); c && c->isBasicType()) out.emplace_back(c);
    for (int j = 0; j < kRows; ++j)
        if (Candy* c = candyAt(x, j); c && c->isBasicType()) out.emplace_back(c);
    playEffect("sounds/tiao.wav");
}

// Position plays no part: basic pieces of the colour are taken from the whole board.
void GameScene::popCS(int, int, int colour, CandyList& out) {
    for (int i = 0; i < kCols; ++i)
        for (int j = 0; j < kRows; ++j)
            if (Candy* c = candyAt(i, j); c && c->isBasicType() && c->getType() == colour) out.emplace_back(c);
    playEffect("sounds/teshu_candy.wav");
}

void GameScene::getAroundCandies(Candy* piece, CandyList& out) {
    if (!Candy::isLive(piece)) return;
    int x = piece->getX(), y = piece->getY();
    const int around[4][2] = {{x, y + 1}, {x + 1, y}, {x, y - 1}, {x - 1, y}};
    for (auto& p : around) {
        Candy* c = candyAt(p[0], p[1]);
        if (isCandyValid(c)) out.emplace_back(c);
    }
}

// Builds the rim of a group: neighbours that are neither in the group nor collected before, so a
// piece touching two matched ones is credited once.
void GameScene::getBlockAroundCandies(CandyList list, CandyList& out) {
    for (auto& w : list) {
        Candy* piece = w.get();
        if (!piece) continue;
        CandyList around;
        getAroundCandies(piece, around);
        for (auto& n : around)
            if (!listContains(list, n.get()) && !listContains(out, n.get())) out.push_back(n);
    }
}

// Returns 0 for no line, 1 for a line of five that clears a whole colour, and 2 for other lines.
// ring receives the credited pieces and stays as it was when the weight is 0.
int GameScene::getMatchResult(Candy* piece, int combo, CandyList& ring) {
    if (!isCandyValid(piece)) return 0;
    if (!isCandyValid(candyAt(piece->getX(), piece->getY())) || !piece->isCanMatchType()) return 0;
    // A chicken or a duck only waits to be collected: it has no stage to merge into.
    if ((piece->getType() == 7 || piece->getType() == 17) && piece->isFinalState()) return 0;
    RefPtr<Candy> keep(piece);
    const int x = piece->getX(), y = piece->getY();
    const int T = piece->getType(), S = piece->getState();

    auto joins = [&](int cx, int cy) {
        Candy* c = candyAt(cx, cy);
        // Pieces still in flight do not join a line, although the grid already shows them in their
        // target cells.
        return c && !c->isMoving && piece->isSame(c);
    };
    int left = 0, right = 0, down = 0, up = 0;
    while (x - left - 1 >= 0 && joins(x - left - 1, y)) ++left;
    while (x + right + 1 < kCols && joins(x + right + 1, y)) ++right;
    while (y - down - 1 >= 0 && joins(x, y - down - 1)) ++down;
    while (y + up + 1 < kRows && joins(x, y + up + 1)) ++up;
    // The piece counts in both directions: one equal neighbour on the left and two on the right
    // give H = 4.
    const int H = 1 + left + right, V = 1 + down + up;

    int result = 0;
    if (H >= 3 || V >= 3) {
        CandyList clearList, bonusList;
        int weight;
        // Order decides where shapes overlap: five comes first, then three by three, then four. H
        // = 4 with V = 3 is therefore treated as a row of four with weight 2.
        if (piece->isBasicType() && (H == 5 || V == 5)) {
            popCS(x, y, T, clearList);
            weight = 0;
        } else if (H == 3 && V == 3) {
            popHS(x, y, bonusList);
            weight = 3;
        } else if (H == 4) {
            popH(x, y, bonusList);
            weight = 2;
        } else if (V == 4) {
            popS(x, y, bonusList);
            weight = 2;
        } else {
            weight = 1;
        }

        if (H >= 3)
            for (int i = x - left; i <= x + right; ++i)
                if (i != x)
                    if (Candy* c = candyAt(i, y)) clearList.emplace_back(c);
        if (V >= 3)
            for (int j = y - down; j <= y + up; ++j)
                if (j != y)
                    if (Candy* c = candyAt(x, j)) clearList.emplace_back(c);
        // The loops above skip the piece's own cell, so where both directions match it is still
        // added once, at the end.
        clearList.emplace_back(piece);

        if (piece->isBasicType()) {
            char name[40];
            std::snprintf(name, sizeof name, "sounds/remove_%02d.wav", T);
            playEffect(name);
        }
        {
            char name[40];
            // Combos beyond 12 reuse the twelfth sound.
            std::snprintf(name, sizeof name, "sounds/pop%d.wav", std::min(combo, 12));
            playEffect(name);
        }

        // One sleeping vegetable puts the whole match to sleep: it is cleared without credit.
        bool sleeping = false;
        for (auto& w : clearList)
            if (Candy* c = w.get(); c && c->isBasicType() && c->getState() == 1) sleeping = true;
        if (sleeping)
            for (auto& w : clearList)
                if (Candy* c = w.get()) c->setType(c->getType(), 1);

        if (weight != 0) {
            CandyList around;
            getBlockAroundCandies(clearList, around);
            for (auto& w : around) ring.push_back(w);
            // These lists cover the whole row or column, so the matched pieces themselves are
            // credited too before they are removed.
            for (auto& w : bonusList)
                if (Candy* c = w.get(); isCandyValid(c) && !listContains(ring, c)) ring.push_back(w);
            Vec2 from = xyToBoxPos(x, y);
            for (auto& w : ring) {
                Candy* p = w.get();
                if (!p || !p->isBasicType()) continue;
                p->fade();
                bool targeted = getCandySlotIndex(p->getType()) >= 0;
                if (!bonusList.empty() && targeted) popBallEffect(weight, from, xyToBoxPos(p->getX(), p->getY()));
                // Reads the current state, not S, because the sleeping pass above may just have
                // changed it to 1.
                if (piece->getState() != 1 && targeted) {
                    p->showNumberBig(0.5f);
                    p->addNumber(weight);
                    if (!listContains(numberedCandies, p)) numberedCandies.emplace_back(p);
                }
            }
            result = 2;
        } else {
            result = 1;
        }

        // The colour sweep and the line loops can list a piece twice, so an entry may have expired
        // by the time it is reached.
        for (auto& w : clearList)
            if (Candy* c = w.get()) removeCandy(c->getX(), c->getY());

        if (T == 7 || T == 17) {
            Candy* before = candyAt(x, y);
            // Three pieces of one stage become a single piece of the next stage in the cell of the
            // one that landed. T and S were copied earlier because that piece has been removed by
            // now.
            addCandy(x, y, T, S + 1);
            Candy* egg = candyAt(x, y);
            // Comparing with the earlier occupant shows that a new piece was really placed before
            // sounds and collection follow.
            if (egg && egg != before) {
                if (egg->isFinalState()) {
                    pendingRemoveCandies.emplace_back(egg);
                    playEffect(T == 7 ? "sounds/chicken.wav" : "sounds/duck.wav");
                }
                playEffect("sounds/egg_break.wav");
            }
        }
    }

    // Runs even when no line was found: non-basic pieces and those in state 1 do not keep a
    // number.
    for (int i = 0; i < kCols; ++i)
        for (int j = 0; j < kRows; ++j) {
            Candy* c = candyAt(i, j);
            if (isCandyValid(c) && (!c->isBasicType() || c->getState() == 1)) c->setNumber(0);
        }
    return result;
}
