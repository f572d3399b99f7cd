// The interchange interfaces: one abstract class per object of an interchange
// file, of the mob-chain description and of the playlist, each with its own
// interface identifier. The AAF and OMF layers and the mob-chain classes
// implement them; an object holds one UnknownIF and one ObjectIF however many
// of the interfaces it implements, since every base is virtual. Each topic has
// a header of its own; this one includes them all.
#pragma once

#include "tessel/component_interfaces.h"
#include "tessel/composition_parser_interfaces.h"
#include "tessel/container_interfaces.h"
#include "tessel/descriptor_interfaces.h"
#include "tessel/element_interfaces.h"
#include "tessel/interface_base.h"
#include "tessel/mob_chain_interfaces.h"
#include "tessel/mob_interfaces.h"
#include "tessel/parameter_interfaces.h"
#include "tessel/playlist_interfaces.h"
