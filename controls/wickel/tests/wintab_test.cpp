// The tablet binding: the shipped loader finds no library; a full set of
// entry points binds; one missing entry point makes the whole unavailable; a
// control reads the packets of its own context only.
#include <wickel/wintab.h>

#include <gtest/gtest.h>

namespace {

// Tests the tablet binding with stub entry points in place of a driver. The stubs return fixed
// results, and kFull gathers them in one table. A loader function hands CKqWintab a table: whole,
// with one entry null, or with a packet stub that knows a single serial. The tests then ask
// whether the tablet is available and read packets through it.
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
    // Static, because the returned pointer must outlive the call; a copy, because kFull has to
    // stay whole for the other loaders.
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
    // A null loader is allowed and leaves the binding unavailable.
    tablet.Load(nullptr);
    EXPECT_TRUE(tablet.IsUnavailable());
}

BOOL GivenPacket(HCTX, UINT serial, void* out)
{
    if (serial != 7)
        return FALSE;
    static_cast<KQTABLETPACKET*>(out)->pkX = 1234;
    return TRUE;
}

const KQWINTABENTRIES* PacketLoader()
{
    static KQWINTABENTRIES giving = kFull;
    giving.WTPacket = &GivenPacket;
    return &giving;
}

TEST(Wintab, APacketIsReadOnlyForTheControlsOwnContext)
{
    HCTX own = reinterpret_cast<HCTX>(0x51);
    HCTX other = reinterpret_cast<HCTX>(0x52);
    KQTABLETPACKET packet{};
    CKqWintab none;
    EXPECT_FALSE(none.ReadPacket(own, own, 7, &packet));
    CKqWintab tablet(&PacketLoader);
    // The packet stub ignores its context argument, so the refusals for a foreign or a null
    // context come from ReadPacket itself. Two null contexts are equal and still refused.
    EXPECT_FALSE(tablet.ReadPacket(own, other, 7, &packet));
    EXPECT_FALSE(tablet.ReadPacket(nullptr, nullptr, 7, &packet));
    EXPECT_FALSE(tablet.ReadPacket(own, own, 8, &packet)); // the driver has none
    EXPECT_FALSE(tablet.ReadPacket(own, own, 7, nullptr));
    // The refused reads left the packet untouched.
    EXPECT_EQ(packet.pkX, 0);
    EXPECT_TRUE(tablet.ReadPacket(own, own, 7, &packet));
    EXPECT_EQ(packet.pkX, 1234);
}

} // namespace
