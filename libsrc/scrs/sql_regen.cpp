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
// no stack is ever written past its end.
#include "scrs/sql_regen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "drv_ingii/sql_template.h"
#include "scrs/pt_node.h"
#include "util/mempool.h"

namespace {

// Arguments a template can name: at most this many children give their text.
constexpr uint32_t kMaxArgs = 10;

class NodeStack {
public:
    bool Allocate(std::size_t room)
    {
        nodes_.reset(new (std::nothrow) PT_NODE *[room]);
        room_ = nodes_ ? room : 0;
        top_ = 0;
        return nodes_ != nullptr;
    }
    bool Push(PT_NODE *node)
    {
        if (top_ == room_)
            return false;
        nodes_[top_++] = node;
        return true;
    }
    PT_NODE *Pop() { return top_ ? nodes_[--top_] : nullptr; }
    PT_NODE *Top() const { return top_ ? nodes_[top_ - 1] : nullptr; }
    std::size_t Size() const { return top_; }
    void Clear() { top_ = 0; }

private:
    std::unique_ptr<PT_NODE *[]> nodes_;
    std::size_t room_ = 0;
    std::size_t top_ = 0;
};

struct Regeneration {
    NodeStack s1;
    NodeStack s2;
    bool expand = false;  // false: the checking pass
    bool failed = false;
};

uint32_t LinkedChildren(const PT_NODE *node)
{
    uint32_t n = 0;
    for (const PT_NODE *c = node->first_child; c; c = c->next_sibling)
        ++n;
    return n;
}

// Replaces the text of `node` by its template expanded with the texts of
// `children` (in order).  False when memory runs out.
bool Expand(PT_NODE *node, PT_NODE *const *children, uint32_t count)
{
    char *args[kMaxArgs] = {};
    const uint32_t nargs = count < kMaxArgs ? count : kMaxArgs;
    for (uint32_t i = 0; i < nargs; ++i)
        args[i] = children[i]->text;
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
// regenerates P's text.
bool Finish(Regeneration &r, PT_NODE *p)
{
    const uint32_t count = p->child_count;
    if (r.s1.Size() < static_cast<std::size_t>(count) + 1)
        return false;
    PT_NODE *children[kMaxArgs];
    for (uint32_t i = count; i > 0; --i) {
        PT_NODE *child = r.s1.Pop();
        if (i <= kMaxArgs)
            children[i - 1] = child;
    }
    if (r.s1.Pop() != p)
        return false;
    if (r.expand && !Expand(p, children, count))
        return false;
    r.s1.Push(p);  // room: p was just popped
    r.s2.Pop();
    return true;
}

int Visit(PT_NODE *node, uint32_t, void *context)
{
    auto &r = *static_cast<Regeneration *>(context);
    if (r.failed)
        return 0;
    PT_NODE *p = r.s2.Top();
    if (!r.s1.Push(node)) {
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
    if (!r.s1.Allocate(PT_REGEN_STACK_ROOM) || !r.s2.Allocate(PT_REGEN_STACK_ROOM))
        return 0;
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
