// Pixel operations of the exchange record: pixel 1 (or the second record's pixels) into pixel 0.
// Copy and the empty operation are complete; the other operations leave pixel 0 as it is for now.
#include "imaging/pixel_internal.h"

#include <string.h>

void WINAPI KwXchg_Op0(tKWXCHGFUNCS *pX)
{
    pX->pixel[0] = pX->pixel[1];
}

void WINAPI KwXchg_Op0Run4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB)
{
    memcpy(pA->pixel, pB->pixel, sizeof pA->pixel);
}

void WINAPI KwXchg8_Op0(tKWXCHGFUNCS *pX)
{
    pX->pixel[0] = pX->pixel[1];
}

void WINAPI KwXchg8_Op0Run4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB)
{
    memcpy(pA->pixel, pB->pixel, sizeof pA->pixel);
}

void WINAPI KwXchg_OpNothing(tKWXCHGFUNCS *)
{
}

void WINAPI KwXchg_OpNothingRun4(tKWXCHGFUNCS *, tKWXCHGFUNCS *)
{
}

#define KWXCHG_DEFINE_PENDING_OP(n) \
    void WINAPI KwXchg_Op##n(tKWXCHGFUNCS *) {} \
    void WINAPI KwXchg8_Op##n(tKWXCHGFUNCS *) {}
#define KWXCHG_DEFINE_PENDING_OP_RUN4(n) \
    void WINAPI KwXchg_Op##n##Run4(tKWXCHGFUNCS *, tKWXCHGFUNCS *) {} \
    void WINAPI KwXchg8_Op##n##Run4(tKWXCHGFUNCS *, tKWXCHGFUNCS *) {}
#define KWXCHG_PENDING_OPS(X) \
    X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(11) X(12) X(13) X(14) X(19)
KWXCHG_PENDING_OPS(KWXCHG_DEFINE_PENDING_OP)
KWXCHG_PENDING_OPS(KWXCHG_DEFINE_PENDING_OP_RUN4)
KWXCHG_DEFINE_PENDING_OP(15)
KWXCHG_DEFINE_PENDING_OP(17)
#undef KWXCHG_PENDING_OPS
#undef KWXCHG_DEFINE_PENDING_OP
#undef KWXCHG_DEFINE_PENDING_OP_RUN4

void WINAPI KwXchg8_Op3Nibble(tKWXCHGFUNCS *) {}
void WINAPI KwXchg8_Op3NibbleRun4(tKWXCHGFUNCS *, tKWXCHGFUNCS *) {}
void WINAPI KwXchg8_Op3Down(tKWXCHGFUNCS *) {}
void WINAPI KwXchg8_Op3DownRun4(tKWXCHGFUNCS *, tKWXCHGFUNCS *) {}

void WINAPI KwXchg_KeyMask(tKWXCHGFUNCS *) {}
void WINAPI KwXchg8_KeyMask(tKWXCHGFUNCS *) {}
void WINAPI KwXchg_KeyBlock2x2(tKWXCHGFUNCS *) {}
void WINAPI KwXchg8_KeyBlock2x2(tKWXCHGFUNCS *) {}
