#pragma once
// Small boards written as text for the bot's tests: rows top first, one token a cell: ".." a hole,
// "--" an empty cell, "T" or "T:S" a piece of type T in state S; "/g" after a token puts the cell
// on grass ("5/g", "--/g").
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Greedy.h"

inline json_t* cellsFromRows(const std::vector<std::string>& rowsTopFirst) {
    std::vector<std::vector<std::string>> grid;
    for (const auto& r : rowsTopFirst) {
        std::istringstream in(r);
        grid.emplace_back();
        for (std::string t; in >> t;) grid.back().push_back(t);
    }
    int rows = static_cast<int>(grid.size()), cols = static_cast<int>(grid[0].size());
    json_t* cells = json_array();
    for (int x = 0; x < cols; ++x) {
        json_t* col = json_array();
        for (int y = 0; y < rows; ++y) {
            std::string t = grid[static_cast<size_t>(rows - 1 - y)][static_cast<size_t>(x)];
            if (t == "..") {
                json_array_append_new(col, json_null());
                continue;
            }
            int kind = 1;
            if (t.size() > 2 && t.compare(t.size() - 2, 2, "/g") == 0) {
                kind = 2;
                t.resize(t.size() - 2);
            }
            json_t* c = json_pack("{s:i}", "kind", kind);
            if (t != "--") {
                int type = 0, state = 0;
                std::sscanf(t.c_str(), "%d:%d", &type, &state);
                json_object_set_new(c, "type", json_integer(type));
                json_object_set_new(c, "state", json_integer(state));
                json_object_set_new(c, "moving", json_false());
            }
            json_array_append_new(col, c);
        }
        json_array_append_new(cells, col);
    }
    return cells;
}

// The same rows read as the bot reads a dump.
inline playbot::Board boardFromRows(const std::vector<std::string>& rowsTopFirst) {
    json_t* cells = cellsFromRows(rowsTopFirst);
    playbot::Board b;
    std::string error;
    EXPECT_TRUE(playbot::readBoard(cells, b, error)) << error;
    json_decref(cells);
    return b;
}
