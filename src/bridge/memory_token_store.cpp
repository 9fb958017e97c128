#include "bridge/memory_token_store.hpp"
