#!/usr/bin/env bash
# Builds with ThreadSanitizer in a folder of its own and runs the tests in which
# threads share data: the GUI scan (a worker thread and the GUI thread share a
# progress object), the transcode engine (reading threads, the writer and the
# task manager's workers) and the AAF library stand-in with its loader (files
# built from several threads over one shared dictionary, a first use from many
# threads at once), and property containers read and written from several
# threads while sinks advise and unadvise, and the families manager queried
# from several threads while it loads, and keyed paths evaluated from several
# threads while another sets keys, and the effect-number map filled by the first
# operation groups made on two threads at once, the video HAL's stream
# readers started, fed and stopped while callers take their frames, its
# display thread presenting frames while its control and player drive it, its
# player and capture threads and disk writer over the software lower HAL's
# output thread, and the consumer manager's project locks, clip-property notifiers and indexing workers,
# and the property frame's change codes handed from a worker to its own thread,
# and the thumbnail manager's background requests and forgets from other threads,
# and objects of one class made on many threads at once (a scan's header readers),
# and threads reading one frame sequence while its preload threads open frames
# ahead, the media engine's requests while another thread rewires its graphs
# and each building thread's own slice stack, the media source's notices to a
# sink that calls back, the media table's notifier thread, the viewer's image
# cache worker while caches come and go, the profiler's threads while one
# dumps, and a store search waiting for the HAL's table lock.
# Kept apart from scripts/test.sh so the normal build and test run stay as fast.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DTOVALINE_TSAN=ON -DTOVALINE_UNITY=ON -DTOVALINE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$build" --target corbel_tests TovalineApp_tests Quaymark_tests AAFCOAPI_tests aafsdk_client_tests dovrik_tests tessel_tests Vintrel_tests Fennix_tests Druvel_tests vusk_tests tamsk_tests Nornik_tests Zandor_tests pendra_tests ovt_tests glaver_tests Pombrey_tests ${JOBS:+-j "$JOBS"}
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-qt.supp}"
export QT_QPA_PLATFORM=offscreen TOVALINE_BIN_DIR="$build/bin"
status=0
run() {
  echo "== $*"
  "$@" || status=1
}
run "$build/bin/corbel_tests" --gtest_filter='PropertyContainerTest.*:PropertyTraversalTest.*:GenericObjects.ObjectsMadeOnManyThreadsAtOnceShareOneFactory'
run "$build/bin/TovalineApp_tests" --gtest_filter='ScanProgressTest.*:ScanTest.*'
run "$build/bin/Quaymark_tests" \
  --gtest_filter='TranscodeRunTest.*:*TranscodeFailureTest.*:TranscodeEngine.*:TranscodeThreadCount.*:TaskManagerTest.*:TaskClassesTest.*:ScanThreads.*'
run "$build/bin/AAFCOAPI_tests"
run "$build/bin/aafsdk_client_tests"
run "$build/bin/tessel_tests" --gtest_filter='AAFEffects.TheMapIsFilledOnceWhenGroupsAreMadeOnTwoThreads'
run "$build/bin/dovrik_tests" --gtest_filter='FamiliesManagerTest.Threads*'
run "$build/bin/Vintrel_tests" --gtest_filter='BufferPool.*'
run "$build/bin/dovrik_tests" --gtest_filter='MipWrapper.Threads*'
run "$build/bin/Fennix_tests" --gtest_filter='StreamManager.*:StreamReading.*:DisplayFixture.*:DisplaySync.*:ControlFixture.*:LockedOutputFixture.*:GraphCtrl*:Playback.*:PlayerOnTheDisplay.*:OwnPlayerSide.*:OwnPlayerOverSoftwareLowerHal.*:PlaylistOwner.*:Capture.*:CaptureDroppedFrames.*:CaptureFromSoftwareInput.*:RecordList.*:GraphRecordClients.*:DiskSink.*:StoreMedia.FindingAStoreWaitsForTheTableLock'
run "$build/bin/Druvel_tests"
run "$build/bin/vusk_tests" --gtest_filter='ConsumerManagerTest.*:ConsumerWorkers.*:ConsumerSpans.*:TableTest.*'
run "$build/bin/Zandor_tests" --gtest_filter='*FileSequences.Threads*'
run "$build/bin/pendra_tests" \
  --gtest_filter='MEFlowTest.RequestsStayConsistentWhileAnotherThreadRewires:METimelineTest.RequestsStayConsistentWhileATrackIsRewired:SingleSliceTree.EachBuildingThreadHasItsOwnStack:StaticGraphTest.RoutingWhileRewiring'
run "$build/bin/ovt_tests" --gtest_filter='MediaSources.SubscribersHearOfTheChangesTheyAskFor'
run "$build/bin/glaver_tests" --gtest_filter='ImageCacheWorker.*'
run "$build/bin/Pombrey_tests" --gtest_filter='ProfilerThreads.*'
run "$build/bin/tamsk_tests" --gtest_filter='PropertyFrameFaces.*'
run "$build/bin/Nornik_tests" --gtest_filter='ThumbnailManager.*'
exit $status
