// Keyword lists for the burn-in tests.
#pragma once

#include <quaymark/keyword.h>

#include <initializer_list>
#include <list>
#include <vector>

namespace quaymark_test {

// The list keeps the order of ids. KW_SKIP and KW_NEW_GROUP get the type KT_SPECIAL and any other
// id KT_SIMPLE.
inline std::list<Quaymark::QZKeyword> Keywords(std::initializer_list<Quaymark::QZKeyword::QZKeywordID> ids)
{
    std::list<Quaymark::QZKeyword> out;
    for (auto id : ids)
        out.emplace_back(id, id == Quaymark::QZKeyword::KW_SKIP || id == Quaymark::QZKeyword::KW_NEW_GROUP
                                 ? Quaymark::QZKeyword::KT_SPECIAL
                                 : Quaymark::QZKeyword::KT_SIMPLE);
    return out;
}

// Reduces the keywords to their numbers in list order, so a test can compare content and order
// with one EXPECT_EQ.
inline std::vector<int> Ids(const std::list<Quaymark::QZKeyword>& keywords)
{
    std::vector<int> out;
    for (const Quaymark::QZKeyword& k : keywords)
        out.push_back(k.GetID());
    return out;
}

} // namespace quaymark_test
