// Regeneration of SQL text from a parse tree, and placeholder splicing.
//
// One pre-order walk with two work stacks: S1 holds the visited nodes whose
// text is final or pending, S2 the inner nodes whose children are not all
// final yet.  When the last child of the innermost unfinished node P becomes
// final, P's children are on top of S1; P's template is expanded with their
// texts (through the SQL template expander, which inserts arguments as they
// stand) and P becomes final in turn.
//
// The stacks have fixed room.  A first pass runs the same stack discipline
// without touching any text, so a tree that would need more room, or whose
// child counts do not match its links, is refused before anything changes:
// no stack is ever written past its end.  The first pass also adds up the
// lengths of the texts to be made: every inner node keeps a text of its
// own, so a list of n items holds texts of some n * n / 2 items in all, and
// a tree whose texts would pass PT_REGEN_TEXT_BUDGET is refused as well.
#include "scrs/sql/sql_regen.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "drv_ingii/sql/sql_template.h"
#include "scrs/sql/pt_node.h"
#include "util/mempool.h"

namespace {

// Arguments a template can name: at most this many children give their text.
constexpr uint32_t kMaxArgs = 10;

// A node on a work stack, with the length its text will have (kept by the
// checking pass on S1).
struct Entry {
    PT_NODE *node;
    std::size_t length;
};

// A work stack with a fixed limit of room; its memory grows with use, so
// small trees take little.
class NodeStack {
public:
    explicit NodeStack(std::size_t room) : room_(room) {}
    bool Push(PT_NODE *node, std::size_t length = 0)
    {
        if (entries_.size() == room_)
            return false;
        try {
            entries_.push_back(Entry{node, length});
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    Entry Pop()
    {
        if (entries_.empty())
            return Entry{nullptr, 0};
        const Entry top = entries_.back();
        entries_.pop_back();
        return top;
    }
    PT_NODE *Top() const { return entries_.empty() ? nullptr : entries_.back().node; }
    std::size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
    const std::size_t room_;
};

struct Regeneration {
    NodeStack s1{PT_REGEN_STACK_ROOM};
    NodeStack s2{PT_REGEN_STACK_ROOM};
    bool expand = false;  // false: the checking pass
    bool failed = false;
    std::size_t textBytes = 0;  // checking pass: the texts' lengths so far
};

uint32_t LinkedChildren(const PT_NODE *node)
{
    uint32_t n = 0;
    for (const PT_NODE *c = node->first_child; c; c = c->next_sibling)
        ++n;
    return n;
}

// The length of the text that expanding `tmpl` with children of the given
// lengths makes, or more (the expander's conditional blocks, which the
// grammar never writes, are counted whole).
std::size_t ExpandedLength(const char *tmpl, const Entry *children, uint32_t nargs)
{
    std::size_t length = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(tmpl ? tmpl : "");
    while (*p) {
        if (p[0] == 0xFF && p[1] == 0x01 && p[2]) {
            const unsigned n = p[2];
            length += (n <= nargs) ? children[n - 1].length : 4;  // "NULL"
            p += 3;
        } else {
            ++length;
            ++p;
        }
    }
    return length;
}

// Replaces the text of `node` by its template expanded with the texts of
// `children` (in order).  False when memory runs out.
bool Expand(PT_NODE *node, const Entry *children, uint32_t nargs)
{
    char *args[kMaxArgs] = {};
    for (uint32_t i = 0; i < nargs; ++i)
        args[i] = children[i].node->text;
    MemPool pool{};
    mpl_init(&pool);
    _expand_sql_template(&pool, node->tmpl, args, static_cast<int>(nargs));
    char *text = strdup(mpl_finish(&pool));
    mpl_free_all(&pool);
    if (!text)
        return false;
    free(node->text);
    node->text = text;
    return true;
}

// Pops the children of P (the top of S2) off S1 and, in the expanding pass,
// regenerates P's text; the checking pass counts its length.
bool Finish(Regeneration &r, PT_NODE *p)
{
    const uint32_t count = p->child_count;
    const uint32_t nargs = count < kMaxArgs ? count : kMaxArgs;
    if (r.s1.Size() < static_cast<std::size_t>(count) + 1)
        return false;
    Entry children[kMaxArgs];
    for (uint32_t i = count; i > 0; --i) {
        const Entry child = r.s1.Pop();
        if (i <= kMaxArgs)
            children[i - 1] = child;
    }
    if (r.s1.Pop().node != p)
        return false;
    std::size_t length = 0;
    if (r.expand) {
        if (!Expand(p, children, nargs))
            return false;
    } else {
        length = ExpandedLength(p->tmpl, children, nargs);
        r.textBytes += length;
        if (r.textBytes > PT_REGEN_TEXT_BUDGET)
            return false;
    }
    r.s1.Push(p, length);  // cannot fail: p was just popped
    r.s2.Pop();
    return true;
}

int Visit(PT_NODE *node, uint32_t, void *context)
{
    auto &r = *static_cast<Regeneration *>(context);
    if (r.failed)
        return 0;
    PT_NODE *p = r.s2.Top();
    if (!r.s1.Push(node, node->text ? strlen(node->text) : 0)) {
        r.failed = true;
        return 0;
    }
    if (node->first_child) {
        // The checking pass refuses a node whose count disagrees with its
        // links: the pops of its completion would take the wrong nodes.
        if ((!r.expand && LinkedChildren(node) != node->child_count) || !r.s2.Push(node)) {
            r.failed = true;
            return 0;
        }
        node->children_done = 0;
        return 1;
    }
    if (p)
        ++p->children_done;
    while (p && p->children_done == p->child_count) {
        if (!Finish(r, p)) {
            r.failed = true;
            return 0;
        }
        p = r.s2.Top();
        if (p)
            ++p->children_done;
    }
    return 1;
}

bool Pass(Regeneration &r, PT_NODE *root, bool expand)
{
    r.s1.Clear();
    r.s2.Clear();
    r.expand = expand;
    r.failed = false;
    // The root's siblings are not part of its tree.
    return PT_WalkNode(root, Visit, 0, &r) && !r.failed && r.s2.Size() == 0;
}

}  // namespace

std::recursive_mutex &PT_RegenerateLock()
{
    static std::recursive_mutex lock;
    return lock;
}

int PT_Regenerate(PT_NODE *root)
{
    if (!root)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(PT_RegenerateLock());
    Regeneration r;
    if (!Pass(r, root, false))
        return 0;
    return Pass(r, root, true) ? 1 : 0;
}

bool PT_SplicePlaceholder(std::string_view text, std::string_view clause, std::string &out)
{
    out.clear();
    const std::size_t at = text.find(PT_PLACEHOLDER);
    if (at == std::string_view::npos)
        return false;
    try {
        out.reserve(text.size() - PT_PLACEHOLDER.size() + clause.size());
        out.append(text.substr(0, at));
        out.append(clause);
        out.append(text.substr(at + PT_PLACEHOLDER.size()));
    } catch (const std::bad_alloc &) {
        out.clear();
        return false;
    }
    return true;
}

char *PT_SplicePlaceholderDup(const char *text, const char *clause)
{
    if (!text)
        return nullptr;
    std::string spliced;
    if (!PT_SplicePlaceholder(text, clause ? clause : "", spliced))
        return nullptr;
    return strdup(spliced.c_str());
}
