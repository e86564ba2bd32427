#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageInfo.h"

namespace {

TEST(SplitByComma, FollowsTheListRule) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {}},    {"1,2,3", {"1", "2", "3"}}, {"1,,2", {"1", "", "2"}}, {"1,2,", {"1", "2"}},
        {",", {""}}, {" 20,3", {" 20", "3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> items;
        splitByComma(c.text, items);
        EXPECT_EQ(items, c.items) << "\"" << c.text << "\"";
    }
}

TEST(AtoiLike, ConvertsAsTheCLibraryDoes) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"12", 12},
                          {" 20", 20},
                          {"-3x", -3},
                          {"+7", 7},
                          {"", 0},
                          {"abc", 0},
                          {"4 5", 4},
                          {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(atoiLike(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(StageInfo, TargetsPairUpAndDropAnOddItem) {
    StageInfo s;
    s.target = "13,10,1";
    EXPECT_EQ(s.targetPairs(), (std::vector<std::pair<int, int>>{{13, 10}}));
    s.target = "1,,2,5";
    EXPECT_EQ(s.targetPairs(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 5}}));
    s.target.reset();
    EXPECT_TRUE(s.targetPairs().empty());
}

TEST(StageInfo, StarRuleUsesEachThreshold) {
    StageInfo s;
    s.onestar = 60;
    s.twostar = 80;
    s.threestar = 100;
    struct Case {
        int score, stars;
    };
    for (auto c : {Case{0, 0}, Case{59, 0}, Case{60, 1}, Case{79, 1}, Case{80, 2}, Case{100, 3}, Case{140, 3}})
        EXPECT_EQ(s.starsForScore(c.score), c.stars) << c.score;
}

std::string record(int id, const std::string& extra = "<target>1,10</target><candy>1,2,3</candy>") {
    return "<level><stageid>" + std::to_string(id) +
           "</stageid><move>20</move><onestar>60</onestar>"
           "<twostar>80</twostar><threestar>100</threestar>" +
           extra + "</level>";
}

TEST(Catalogue, ReadsRecordsInAnyChildOrder) {
    std::string xml = "<stages>\n  <!-- placeholder -->\n" + record(0, "") + "\n" +
                      "<level><candy>1,1,2</candy><threestar>90</threestar><target>13,10,1,30</target>"
                      "<twostar>70</twostar><onestar>50</onestar><move>25</move><stageid>1</stageid></level>\n" +
                      record(2, "<target>1,5</target><candy>4</candy><stagetype>2</stagetype>") + "</stages>";
    std::vector<StageInfo*> list;
    std::string error;
    ASSERT_TRUE(parseStageCatalogue(xml, "share/stage.xml", list, error)) << error;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->move, 25);
    EXPECT_EQ(list[1]->onestar, 50);
    EXPECT_EQ(list[1]->stagetype, 1);
    EXPECT_EQ(list[1]->targetPairs(), (std::vector<std::pair<int, int>>{{13, 10}, {1, 30}}));
    EXPECT_EQ(list[1]->candyTypes(), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(list[2]->stagetype, 2);
    for (auto* r : list) delete r;
}

TEST(Catalogue, RefusesBrokenRecordsNamingFileRecordAndField) {
    struct Case {
        std::string body;
        std::string expect;
    };
    const Case cases[] = {
        {record(0, "") + "<level><stageid>1</stageid><onestar>1</onestar><twostar>2</twostar><threestar>3</threestar>"
                         "<target>1,2</target><candy>1</candy></level>",
         "record 1: field \"move\" is missing"},
        {record(0, "") + record(2), "record 1: field \"stageid\" is 2, expected 1"},
        {record(0, "") + record(1, "<candy>1,2</candy>"), "record 1: field \"target\""},
        {record(0, "") + record(1, "<target>1,3</target>"), "record 1: field \"candy\""},
        {record(0, "") + record(1, "<target>1,3</target><candy>1,21</candy>"), "names type 21"},
        {record(0, "") + record(1).substr(0, 40), "not well-formed"},
        {"", "no level records"},
        {"<level><stageid>0</stageid", "not well-formed"},
        {record(0, ""), "no level records"},
    };
    for (const auto& c : cases) {
        std::vector<StageInfo*> list;
        std::string error;
        EXPECT_FALSE(parseStageCatalogue("<stages>" + c.body + "</stages>", "share/stage.xml", list, error));
        EXPECT_NE(error.find("share/stage.xml"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_TRUE(list.empty());
    }
}

}  // namespace
