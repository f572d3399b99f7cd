// The tablet binding: the shipped loader finds no library; a full set of
// entry points binds; one missing entry point makes the whole unavailable.
#include <wickel/wintab.h>

#include <gtest/gtest.h>

namespace {

UINT Info(UINT, UINT, void*) { return 0; }
HCTX Open(HWND, LOGCONTEXTW*, BOOL) { return nullptr; }
BOOL QueueSize(HCTX, int) { return TRUE; }
BOOL Flag(HCTX, BOOL) { return TRUE; }
BOOL Close(HCTX) { return TRUE; }
BOOL Queue(HCTX, UINT*, UINT*) { return TRUE; }
int Data(HCTX, UINT, UINT, int, void*, int*) { return 0; }
int Packets(HCTX, int, void*) { return 0; }
BOOL Packet(HCTX, UINT, void*) { return FALSE; }
BOOL Set(HCTX, LOGCONTEXTW*) { return TRUE; }

const KQWINTABENTRIES kFull{&Info, &Open, &QueueSize, &Flag, &Flag, &Close, &Queue, &Data, &Data, &Packets, &Packet, &Set};

const KQWINTABENTRIES* FullLoader()
{
    return &kFull;
}

const KQWINTABENTRIES* LackingEntryLoader()
{
    static KQWINTABENTRIES lacking = kFull;
    lacking.WTSetW = nullptr; // the last one missing
    return &lacking;
}

TEST(Wintab, TheShippedLoaderFindsNoTabletAndEveryUserStaysMouseOnly)
{
    CKqWintab tablet;
    EXPECT_TRUE(tablet.IsUnavailable());
    EXPECT_EQ(tablet.Entries().WTInfoW, nullptr);
}

TEST(Wintab, AFullSetBindsAndOneMissingEntryMakesItUnavailable)
{
    CKqWintab tablet(&FullLoader);
    EXPECT_FALSE(tablet.IsUnavailable());
    EXPECT_EQ(tablet.Entries().WTPacket, &Packet);
    tablet.Load(&LackingEntryLoader);
    EXPECT_TRUE(tablet.IsUnavailable());
    EXPECT_EQ(tablet.Entries().WTInfoW, &Info); // those found stay usable
    tablet.Load(nullptr);
    EXPECT_TRUE(tablet.IsUnavailable());
}

} // namespace
