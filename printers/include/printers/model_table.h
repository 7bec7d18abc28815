#pragma once
// The table of supported printer models, keyed by display name, and the
// function that fills it with the built-in models.
//
// Threads: a table is built by its owner on one thread and only read
// afterwards. The records themselves are printjob/zentro_model_info.h.

#include <map>
#include <string>

#include "printjob/zentro_model_info.h"

namespace Velbrook {

using ModelTable = std::map<std::string, ZentroModelInfo>;

// Fills `table` with the seven built-in models (a model of the same display
// name is replaced); answers the table's size.
int CreateModels(ModelTable& table);

// The most colour planes one layer of a job file can carry for a model of
// the table: the most inks a model prints with (a colour layer with its
// white interleaved holds all of them). The layer file scan refuses layers
// that name more.
int MaxLayerColors();

// A process-wide table of the built-in models, built once on first use.
const ModelTable& BuiltInModels();

} // namespace Velbrook
