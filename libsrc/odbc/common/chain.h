// Intrusive chains of the core's objects: the connections of an
// environment, the statements and the user descriptors of a connection.
//
// An owner holds the newest object of its chain; each object links to its
// neighbours both ways, so that an object leaves its chain in constant time
// whatever its place in it.  An application that allocates statements up
// to the handle limit and frees them oldest first would otherwise walk the
// chain once per free.  The caller guards a chain with the lock its owner's
// objects are changed under; nothing here takes a lock.
#pragma once

// Links `item` in as the newest object of the chain that starts at `head`.
template <class T, T *T::*Next, T *T::*Prev>
void ChainPush(T *&head, T *item)
{
    item->*Prev = nullptr;
    item->*Next = head;
    if (head)
        head->*Prev = item;
    head = item;
}

// Unlinks `item` from the chain that starts at `head`; an object that is in
// no chain (never linked, or unlinked already) leaves the chain alone.
template <class T, T *T::*Next, T *T::*Prev>
void ChainUnlink(T *&head, T *item)
{
    T *next = item->*Next;
    T *prev = item->*Prev;
    if (prev)
        prev->*Next = next;
    else if (head == item)
        head = next;
    else
        return;
    if (next)
        next->*Prev = prev;
    item->*Next = nullptr;
    item->*Prev = nullptr;
}
