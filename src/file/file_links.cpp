#include "file/file_links.h"

namespace {
FileLinks g_links;
}

FileLinks& File_Links() { return g_links; }
void File_LinksResetForTest() { g_links = FileLinks{}; }
