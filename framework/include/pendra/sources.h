// Sources and consumers: a source names the media something draws from (a
// clip file of a project, or an operator's output); a consumer is one use of
// a source by one channel over a time range. The records cross module
// boundaries; their strings are BSTRs and their project links belong to the
// project manager. The persistent form of one consumer is the chunk "CONS".
#pragma once

#include <corbel/cpm.h>
#include <corbel/data_alias.h>
#include <corbel/media_node.h>
#include <corbel/stream_helper.h>
#include <kestral/time_collections.h>
#include <ovt/channels.h>

#include <vector>

// Mask bits: which fields hold values.
constexpr ULONG KQSOURCE_TYPE = 0x1;
constexpr ULONG KQSOURCE_LINK = 0x2;
constexpr ULONG KQSOURCE_NAME = 0x4;
constexpr ULONG KQCONSUMER_CHANNELKIND = 0x10;
constexpr ULONG KQCONSUMER_CHANNELWORD = 0x20;
constexpr ULONG KQCONSUMER_TIMES = 0x100;
constexpr ULONG KQCONSUMER_CHANNELTEXT = 0x200;
constexpr ULONG KQCONSUMER_ALIAS = 0x400; // a data alias follows in the chunk
constexpr ULONG KQCONSUMER_OPERATOR_MASK = 0x317;

// Source types.
constexpr ULONG KQSOURCE_SEQUENCE = 1;
constexpr ULONG KQSOURCE_OPERATOR = 3;

constexpr ULONG KQCHUNK_CONS = 0x434F4E53;        // "CONS"
constexpr ULONG KQVERSION_CONS_0101 = 0x30313031; // "0101"

struct KQSOURCE {
    ULONG ulSize; // 20 alone, 56 at the head of a consumer
    ULONG ulMask;
    ULONG ulType;
    tagKQProjectLinkStruct* pLink; // null: the current project
    BSTR bstrName;
};

struct KQCONSUMER {
    KQSOURCE source;
    LONG lChannelKind;
    ULONG ulChannelWord; // carried, not interpreted
    double dStart;
    double dDuration;
    BSTR bstrChannelText;
};

// A consumer and the alias it was made from.
struct tagKQConsumerAlias {
    KQCONSUMER consumer;
    tagKQGRAPHDATAALIAS alias;
};

HRESULT KQReleaseSource(KQSOURCE* source);
// Zeroes the whole record.
HRESULT KQReleaseConsumer(KQCONSUMER* consumer);
// Deep copies into an empty destination.
HRESULT KQCopySource(KQSOURCE* destination, KQSOURCE* const source);
HRESULT KQCopyConsumer(KQCONSUMER* destination, KQCONSUMER* const source);
// The path of a sequence source's clip file; capacity in characters.
HRESULT KQGetPathToSource(KQSOURCE* const source, wchar_t* buffer, ULONG capacity);
HRESULT KQConsumerToOvtConsumer(const KQCONSUMER* consumer, OVT_CONSUMER* ovt);
HRESULT OvtConsumerToKQConsumer(const OVT_CONSUMER* ovt, KQCONSUMER* consumer);
HRESULT KQInitSequenceSource(KQSOURCE* source, const wchar_t* clipFile);
HRESULT KQLoadConsumerFromStream(KQStreamHelper& stream, KQCONSUMER& consumer, CKQDataAliasArray& aliases);
HRESULT KQLoadConsumerFromStream(KQStreamHelper& stream, KQCONSUMER& consumer);
HRESULT KQSaveConsumerToStream(KQStreamHelper& stream, const KQCONSUMER& consumer, const tagKQGRAPHDATAALIAS& alias);
HRESULT KQSaveConsumerToStream(KQStreamHelper& stream, const KQCONSUMER& consumer);
