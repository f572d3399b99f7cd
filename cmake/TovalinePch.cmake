# Precompiled headers for every library and test program of the tree.
#
# Most of what a unit of the tree compiles is the standard library's and Qt's
# headers (nine lines in ten of a unity unit of the core library). Each family
# of targets compiled with the same flags reuses one precompiled copy of them:
#   libraries:      standard headers, + Qt Core, + Qt Widgets (by what they link)
#   test programs:  GoogleTest's headers, + Qt Widgets for the programs linking it
#   corpus replays: standard headers
# A library's family is read from the targets it links, so it knows Qt's include
# folders only where its own sources may include Qt. GCC's -Winvalid-pch says
# when a copy does not fit; the unit then compiles as it would without it.

set(TOVALINE_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <cwchar> <cwctype> <deque> <filesystem> <functional>
  <iterator> <limits> <list> <map> <memory> <mutex> <new> <optional> <set> <sstream>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(TOVALINE_PCH_QTCORE
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDir> <QtCore/QEvent> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QObject> <QtCore/QPointer> <QtCore/QString> <QtCore/QStringList>
  <QtCore/QThread> <QtCore/QTimer>)
set(TOVALINE_PCH_QTWIDGETS
  <QtGui/QFont> <QtGui/QFontMetrics> <QtGui/QGuiApplication> <QtGui/QImage> <QtGui/QKeyEvent>
  <QtGui/QMouseEvent> <QtGui/QPainter> <QtWidgets/QAbstractButton> <QtWidgets/QApplication>
  <QtWidgets/QCheckBox> <QtWidgets/QComboBox> <QtWidgets/QDialog> <QtWidgets/QDialogButtonBox>
  <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMenu> <QtWidgets/QPushButton>
  <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)

# The Qt family a target's own sources can see: the Qt modules in the closure
# of what it links (PUBLIC and INTERFACE links carry include folders; LINK_ONLY
# entries do not).
function(_tovaline_pch_qt_of target out)
  set(seen "")
  set(todo ${target})
  set(level std)
  set(first TRUE)
  while(todo)
    list(POP_FRONT todo item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item MATCHES "^Qt6::(Widgets|Test)$")
      set(level qtwidgets)
    elseif(item MATCHES "^Qt6::(Core|Gui|Xml|Qml)$" AND level STREQUAL "std")
      set(level qtcore)
    endif()
    set(links "")
    if(first)
      get_target_property(links ${item} LINK_LIBRARIES)
      set(first FALSE)
    else()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(link AND NOT link MATCHES "^\\$<LINK_ONLY:" AND NOT link MATCHES "^\\$<")
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The headers of a family, as CMake's precompiled header list of C++ units takes them.
function(_tovaline_pch_list out)
  set(headers "")
  foreach(h IN LISTS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

function(_tovaline_pch_holder name)
  cmake_parse_arguments(H "" "" "LINKS;HEADERS" ${ARGN})
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch/pch_holder.cpp)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE tovaline_settings ${H_LINKS})
  _tovaline_pch_list(headers ${H_HEADERS})
  target_precompile_headers(${name} PRIVATE ${headers})
  tovaline_pch_instances(${name})
endfunction()

function(_tovaline_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tovaline_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tovaline_apply_precompiled_headers)
  # GCC takes a copy made without a target's own macros (each library's
  # <name>_EXPORTS) as long as the copied headers do not read them; the families
  # are made for it. A clang build takes them with TOVALINE_CLANG_PCH, and keeps
  # GoogleTest's copy alone without it.
  if(NOT TOVALINE_PCH OR NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR TOVALINE_CLANG_PCH))
    return()
  endif()
  _tovaline_pch_targets(${PROJECT_SOURCE_DIR} targets)
  find_package(Qt6 QUIET COMPONENTS Core Gui Widgets)
  # The headers of each family, by the Qt a target's sources can see.
  set(family_std ${TOVALINE_PCH_STD})
  set(family_qtcore ${family_std} ${TOVALINE_PCH_QTCORE})
  set(family_qtwidgets ${family_qtcore} ${TOVALINE_PCH_QTWIDGETS})
  _tovaline_pch_holder(tovaline_pch_std HEADERS ${family_std})
  _tovaline_pch_holder(tovaline_pch_qtcore LINKS Qt6::Core HEADERS ${family_qtcore})
  _tovaline_pch_holder(tovaline_pch_qtwidgets LINKS Qt6::Widgets HEADERS ${family_qtwidgets})
  if(TARGET tovaline_gtest_pch)
    # The test programs' copies are made with the test programs' own flags.
    add_executable(tovaline_gtest_qt_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/testing/gtest_pch/gtest_pch.cpp)
    target_link_libraries(tovaline_gtest_qt_pch PRIVATE tovaline_settings GTest::gtest GTest::gmock
                          GTest::gtest_main Qt6::Widgets)
    tovaline_test_program_options(tovaline_gtest_qt_pch)
    target_compile_options(tovaline_gtest_qt_pch PRIVATE -fPIC)
    _tovaline_pch_list(headers ${TOVALINE_PCH_QTCORE} ${TOVALINE_PCH_QTWIDGETS})
    target_precompile_headers(tovaline_gtest_qt_pch PRIVATE ${TOVALINE_GTEST_PCH_HEADERS} ${headers})
    tovaline_pch_instances(tovaline_gtest_qt_pch)
  endif()
  # The corpus replay programs are one unit each, compiled as the test programs
  # are but as programs of their own (no -fPIC): most of their time is headers.
  # Qt asks its users for -fPIC, so the replays that see Qt have a copy of their own.
  _tovaline_pch_list(headers ${TOVALINE_PCH_STD})
  foreach(holder tovaline_pch_fuzz tovaline_pch_fuzz_qt)
    add_executable(${holder} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch/pch_program.cpp)
    target_link_libraries(${holder} PRIVATE tovaline_settings)
    tovaline_test_program_options(${holder})
    target_precompile_headers(${holder} PRIVATE ${headers})
    tovaline_pch_instances(${holder})
  endforeach()
  target_link_libraries(tovaline_pch_fuzz_qt PRIVATE Qt6::Core)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    # A copy fits only targets compiled with the tree's shared settings.
    get_target_property(links ${target} LINK_LIBRARIES)
    if(target MATCHES "^tovaline_(pch|gtest_pch|gtest_qt_pch)" OR NOT "tovaline_settings" IN_LIST links)
      continue()
    endif()
    if(reuse STREQUAL "tovaline_gtest_pch")
      # A test program that sees Qt Widgets takes the copy that holds them too.
      _tovaline_pch_qt_of(${target} level)
      if(level STREQUAL "qtwidgets")
        set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM tovaline_gtest_qt_pch)
      endif()
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_fuzz_.*_replay$" AND NOT reuse AND NOT own)
      _tovaline_pch_qt_of(${target} level)
      if(level STREQUAL "std")
        set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM tovaline_pch_fuzz)
      else()
        set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM tovaline_pch_fuzz_qt)
      endif()
      continue()
    endif()
    if(reuse OR own OR NOT type MATCHES "^(SHARED|MODULE|STATIC)_LIBRARY$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx FALSE)
    foreach(s IN LISTS sources)
      if(s MATCHES "\\.(cpp|cxx|cc)$")
        set(cxx TRUE)
        break()
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    _tovaline_pch_qt_of(${target} level)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND visibility)
      # clang takes no copy made for another default visibility: such a library
      # makes its own of its family's headers.
      _tovaline_pch_list(headers ${family_${level}})
      target_precompile_headers(${target} PRIVATE ${headers})
      tovaline_pch_instances(${target})
      continue()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM tovaline_pch_${level})
  endforeach()
endfunction()
