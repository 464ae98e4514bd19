// The block keywords of the language and the keywords that close them, as
// block completion writes them.
#pragma once
#include <map>
#include <string>

#include "utils/stricmpless.h"

namespace codemere {

struct BlockPair {
  const char* endKeyword;  // written as it stands here
  // Blocks of the kind enclose one another: a closing keyword found below
  // counts only in the column of the opening line's indentation.
  bool nestable;
  // The keyword opens a block only as the first word of its statement.
  bool firstWordOnly;
};

struct BlockPairRow {
  const char* keyword;
  BlockPair pair;
};

enum : int { BLOCK_PAIR_COUNT = 13 };
// The rows in the order the table is built from.
extern const BlockPairRow BLOCK_PAIR_ROWS[BLOCK_PAIR_COUNT];

using BlockPairMap = std::map<std::string, BlockPair, utils::stricmpless>;
// The opening keywords, case-blind; made when the library is loaded.
extern const BlockPairMap BlockPairs;

}  // namespace codemere
