/*
 * Keeps messages in a singly linked list with no tail pointer, so posting walks every node while
 * popping only moves the head. Nothing here locks; callers must serialise access to a queue.
 */
#include "shared/diag_queue.h"

#include <cstdlib>
#include <cstring>

void DiagMessagePost(DiagMessage *&head, const char *text, uint32_t native, int64_t row,
                     int32_t column)
{
    if (!text)
        return;
    auto *node = static_cast<DiagMessage *>(malloc(sizeof(DiagMessage)));
    char *copy = strdup(text);
    if (!node || !copy) {
        free(node);
        free(copy);
        return;
    }
    *node = DiagMessage{nullptr, copy, native, row, column};
    // Points at the link to fill, so an empty queue needs no special case: `head` itself is
    // written.
    DiagMessage **tail = &head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
}

char *DiagMessagePop(DiagMessage *&head, uint32_t *native)
{
    DiagMessage *node = head;
    // On an empty queue `*native` stays unwritten.
    if (!node)
        return nullptr;
    head = node->next;
    if (native)
        *native = node->native;
    char *text = node->text;
    free(node);
    return text;
}

// Takes the head by value, so the caller's own pointer dangles afterwards and must be reset.
void DiagMessageListFree(DiagMessage *first)
{
    while (first) {
        DiagMessage *next = first->next;
        free(first->text);
        free(first);
        first = next;
    }
}

uint32_t DiagMessageCount(const DiagMessage *first)
{
    uint32_t n = 0;
    for (; first; first = first->next)
        ++n;
    return n;
}

void MsgListFree(MsgList &list)
{
    if (list.texts) {
        for (uint32_t i = 0; i < list.count; ++i)
            free(list.texts[i]);
        free(list.texts);
    }
    free(list.rows);
    // Resetting the fields makes a second call harmless; `native` keeps its value.
    list.count = 0;
    list.texts = nullptr;
    list.rows = nullptr;
}
