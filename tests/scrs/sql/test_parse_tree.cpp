// Parse-tree nodes, walks, searches, regeneration and placeholder splicing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parse_helpers.h"
#include "scrs/sql/da_array.h"

namespace {

using scrs_test::Find;
using scrs_test::Parsed;

// A tree that frees itself.
struct Tree {
    explicit Tree(PT_NODE *r) : root(r) {}
    ~Tree() { PT_TreeFree(&root, PT_NodeTextsFree); }
    PT_NODE *root;
};

int g_freed = 0;
void CountingFree(PT_NODE *node)
{
    ++g_freed;
    PT_NodeTextsFree(node);
}

std::vector<uint32_t> Types(DA_ARRAY *array)
{
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < array->count; ++i)
        types.push_back((*DA_At<PT_NODE *>(array, i))->type);
    return types;
}

TEST(ParseTree, FreeingTheFirstChildFieldFreesAllChildren)
{
    Tree t(PT_NodeCreate(1, "\xFF\x01\x01", 3, PT_LeafCreate(2, "a"),
                         PT_UnaryCreate(3, "(\xFF\x01\x01)", PT_LeafCreate(4, "b")), PT_LeafCreate(5, "c")));
    ASSERT_NE(t.root, nullptr);
    g_freed = 0;
    PT_TreeFree(&t.root->first_child, CountingFree);
    EXPECT_EQ(t.root->first_child, nullptr);
    EXPECT_EQ(g_freed, 4);
    t.root->child_count = 0;
}

TEST(ParseTree, WalksAndSearches)
{
    // 10(20(30) 40) with 50 as a later sibling of 10 under 60.
    Tree t(PT_NodeCreate(60, "", 2,
                         PT_NodeCreate(10, "", 2, PT_UnaryCreate(20, "", PT_LeafCreate(30, "x")),
                                       PT_LeafCreate(40, "y")),
                         PT_LeafCreate(50, "z")));
    PT_NODE *ten = t.root->first_child;

    // PT_FindFrom covers the node's later siblings too.
    PT_NODE *slot = ten;
    EXPECT_EQ(PT_FindFrom(50, &slot), ten->next_sibling);
    slot = ten;
    EXPECT_EQ(PT_FindFrom(99, &slot), nullptr);
    EXPECT_EQ(slot, nullptr);

    // A type searched outside another: the stop type's subtree and later
    // siblings are skipped.
    PT_NODE *found = nullptr;
    PT_Walk2(t.root, PT_FindTypeOutside, 30, 20, &found);
    EXPECT_EQ(found, nullptr);
    PT_Walk2(t.root, PT_FindTypeOutside, 50, 40, &found);
    EXPECT_EQ(found, ten->next_sibling);

    // PT_WalkNode does not leave the node's subtree.
    found = nullptr;
    PT_WalkNode(ten, PT_FindType, 50, &found);
    EXPECT_EQ(found, nullptr);

    DA_ARRAY *array = DA_Create(sizeof(PT_NODE *));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(PT_CollectDescendants(40, ten, array), 1);
    EXPECT_EQ(Types(array), std::vector<uint32_t>{40});
    DA_Destroy(&array, nullptr);

    // Walkers accept NULL.
    EXPECT_EQ(PT_Walk(nullptr, PT_FindType, 1, &found), 1);
    PT_NODE *none = nullptr;
    EXPECT_EQ(PT_FindFrom(1, &none), nullptr);
}

TEST(ParseTree, CollectsNestedSelectItemsInPreOrder)
{
    Parsed p("SELECT a, (SELECT b FROM u) FROM t");
    ASSERT_EQ(p.rc, 0);
    DA_ARRAY *array = DA_Create(sizeof(PT_NODE *));
    ASSERT_EQ(PT_CollectDescendants(PT_SELECT_ITEM, Find(p.root(), PT_SELECT_LIST), array), 1);
    ASSERT_EQ(array->count, 3u);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < array->count; ++i)
        texts.push_back((*DA_At<PT_NODE *>(array, i))->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "( SELECT  b FROM u    )", "b"}));
    DA_Destroy(&array, nullptr);
}

TEST(ParseTree, RegenerationRefusesInconsistentTreesUnchanged)
{
    Tree t(PT_NodeCreate(1, "[\xFF\x01\x01]", 1, PT_LeafCreate(2, "a")));
    ASSERT_EQ(PT_Regenerate(t.root), 1);
    EXPECT_STREQ(t.root->text, "[a]");
    // A child count that its links do not match.
    t.root->child_count = 2;
    free(t.root->first_child->text);
    t.root->first_child->text = strdup("b");
    EXPECT_EQ(PT_Regenerate(t.root), 0);
    EXPECT_STREQ(t.root->text, "[a]");
    t.root->child_count = 1;
    EXPECT_EQ(PT_Regenerate(nullptr), 0);
}

TEST(ParseTree, EditedTreesRegenerate)
{
    // An edit as the analysis makes it: the select list becomes the
    // placeholder, a WHERE clause gets a template of its own.
    Parsed p("SELECT a, b FROM t WHERE x = 1");
    ASSERT_EQ(p.rc, 0);
    PT_NODE *list = Find(p.root(), PT_SELECT_LIST);
    free(list->text);
    list->text = strdup("\x01\x01\x01");
    free(list->tmpl);
    list->tmpl = nullptr;
    PT_TreeFree(&list->first_child, PT_NodeTextsFree);
    list->child_count = 0;
    PT_NODE *where = Find(p.root(), PT_WHERE_CLAUSE);
    free(where->tmpl);
    where->tmpl = strdup("WHERE k > 0 AND (\xFF\x01\x01)");
    ASSERT_EQ(PT_Regenerate(p.root()), 1);
    EXPECT_EQ(p.text(), "SELECT  \x01\x01\x01 FROM t WHERE k > 0 AND (x = 1)     ");
}

TEST(ParseTree, SplicingCopiesTextAndClauseByteForByte)
{
    const struct {
        std::string text, clause;
        bool ok;
        std::string out;
    } cases[] = {
        {"SELECT  \x01\x01\x01 FROM t WHERE s = '\xFF'", "k1, k2", true, "SELECT  k1, k2 FROM t WHERE s = '\xFF'"},
        // Bytes that a template expander would read as directives stay as they are.
        {"SELECT a FROM t WHERE s = '\xFF\x01\x02' AND \x01\x01\x01", "k = '\xFF\x01\x01'", true,
         "SELECT a FROM t WHERE s = '\xFF\x01\x02' AND k = '\xFF\x01\x01'"},
        // Only the first placeholder is replaced.
        {"\x01\x01\x01 \x01\x01\x01", "x", true, "x \x01\x01\x01"},
        {"\x01\x01\x01", "", true, ""},
        {"SELECT a FROM t", "x", false, ""},
    };
    for (const auto &c : cases) {
        std::string out = "stale";
        EXPECT_EQ(PT_SplicePlaceholder(c.text, c.clause, out), c.ok);
        EXPECT_EQ(out, c.out);
        char *dup = PT_SplicePlaceholderDup(c.text.c_str(), c.clause.c_str());
        EXPECT_EQ(dup != nullptr, c.ok);
        if (dup) {
            EXPECT_EQ(std::string(dup), c.out);
        }
        free(dup);
    }
    EXPECT_EQ(PT_SplicePlaceholderDup(nullptr, "x"), nullptr);
}

}  // namespace
