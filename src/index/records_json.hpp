#pragma once
// The JSON forms of the index records, all together: the compact writer (cache file and note
// lists), the Json values of replies and events, and the strict reader of the cache file.
#include "index/record_reader.hpp"
#include "index/record_replies.hpp"
#include "index/record_writer.hpp"
