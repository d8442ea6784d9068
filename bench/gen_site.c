// Writes a tree of PAGES hand-written-looking HTML pages under DIR: a site
// of sections and chapters, each page a full document (head with meta, links
// and a style block, a navigation list, an article of headings, paragraphs,
// lists, a table, a form, a code sample, comments, a script), laid out the
// way pages edited by hand over years are: indentation that drifts, tabs
// mixed with spaces, several tags on one line, elements left open.
//
//   gen_site DIR PAGES [SEED]
//
// The tree depends only on PAGES and SEED (fixed default), never on the
// machine. Pages are 2 to 40 KiB, about 12 KiB on average; DIR/section-NN/
// chapter-NN/page-NNN.html, 10 pages to a chapter, 10 chapters to a section.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static uint64_t nState;

static uint32_t Next(void) {
  // xorshift64*: fast, fixed, and the same on every machine.
  nState ^= nState >> 12;
  nState ^= nState << 25;
  nState ^= nState >> 27;
  return (uint32_t)((nState * 2685821657736338717ull) >> 32);
}

static unsigned Pick(unsigned n) { return Next() % n; }

static const char* const kWords[] = {
    "the",     "server",   "page",    "request", "returns", "a",       "list",     "of",
    "items",   "when",     "user",    "opens",   "this",    "section", "settings", "are",
    "read",    "from",     "file",    "and",     "each",    "value",   "is",       "checked",
    "before",  "it",       "used",    "by",      "client",  "module",  "default",  "table",
    "shows",   "options",  "with",    "their",   "meaning", "example", "below",    "call",
    "returns", "nothing",  "on",      "error",   "message", "written", "to",       "log",
    "see",     "also",     "chapter", "install", "package", "version", "release",  "notes",
    "update",  "config",   "path",    "folder",  "name",    "new",     "old",      "kept",
    "changed", "removed",  "added",   "support", "for",     "older",   "browsers", "mobile",
    "layout",  "template", "footer",  "header",  "menu",    "link",    "image",    "caption",
};
#define N_WORDS (sizeof kWords / sizeof kWords[0])

static const char* const kInline[] = {"b", "i", "em", "strong", "code", "span", "a"};

typedef struct {
  char* p;
  size_t nLen, nCap;
} Buf;

static void Put(Buf* b, const char* sz) {
  const size_t n = strlen(sz);
  if (b->nLen + n > b->nCap) {
    b->nCap = (b->nLen + n) * 2;
    b->p = realloc(b->p, b->nCap);
    if (!b->p) exit(1);
  }
  memcpy(b->p + b->nLen, sz, n);
  b->nLen += n;
}

static void Printf(Buf* b, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
static void Printf(Buf* b, const char* szFormat, ...) {
  char sz[1024];
  va_list args;
  va_start(args, szFormat);
  vsnprintf(sz, sizeof sz, szFormat, args);
  va_end(args);
  Put(b, sz);
}

// The start of a line as a hand would leave it: mostly the right depth in a
// habit of 2 or 4 spaces or tabs, sometimes off by one, sometimes nothing.
static void Indent(Buf* b, int nDepth) {
  const unsigned nRoll = Pick(10);
  if (nRoll == 0) return;
  if (nRoll == 1) nDepth += 1;
  if (nRoll == 2 && nDepth > 0) nDepth -= 1;
  for (int i = 0; i < nDepth; ++i) Put(b, Pick(4) == 0 ? "\t" : "  ");
}

static void Words(Buf* b, unsigned nCount) {
  for (unsigned i = 0; i < nCount; ++i) {
    if (i > 0) Put(b, " ");
    if (Pick(12) == 0) {
      const char* szTag = kInline[Pick(sizeof kInline / sizeof kInline[0])];
      if (strcmp(szTag, "a") == 0) {
        Printf(b, "<a href=\"../chapter-%02u/page-%03u.html\">%s</a>", Pick(10), Pick(100),
               kWords[Pick(N_WORDS)]);
      } else {
        Printf(b, "<%s>%s</%s>", szTag, kWords[Pick(N_WORDS)], szTag);
      }
    } else {
      Put(b, kWords[Pick(N_WORDS)]);
    }
  }
}

static void Paragraph(Buf* b, int nDepth) {
  Indent(b, nDepth);
  Put(b, "<p>");
  const unsigned nLines = 1 + Pick(4);
  for (unsigned i = 0; i < nLines; ++i) {
    if (i > 0) Indent(b, nDepth + 1);
    Words(b, 6 + Pick(10));
    Put(b, i + 1 == nLines ? (Pick(3) ? "</p>\n" : "\n") : "\n");
  }
}

static void List(Buf* b, int nDepth) {
  const char* szTag = Pick(3) ? "ul" : "ol";
  Indent(b, nDepth);
  Printf(b, "<%s class=\"list\">", szTag);
  // Half the lists start their first item on the opening line.
  if (Pick(2)) Put(b, "\n");
  const unsigned nItems = 2 + Pick(7);
  for (unsigned i = 0; i < nItems; ++i) {
    Indent(b, nDepth + 1);
    Put(b, "<li>");
    Words(b, 2 + Pick(8));
    Put(b, Pick(5) ? "</li>\n" : "\n");
  }
  Indent(b, nDepth);
  Printf(b, "</%s>\n", szTag);
}

static void Table(Buf* b, int nDepth) {
  Indent(b, nDepth);
  Put(b, "<table class=\"data\">\n");
  const unsigned nRows = 2 + Pick(10), nCols = 2 + Pick(4);
  for (unsigned r = 0; r < nRows; ++r) {
    Indent(b, nDepth + 1);
    Put(b, "<tr>");
    for (unsigned c = 0; c < nCols; ++c) {
      if (Pick(2)) {
        Put(b, "\n");
        Indent(b, nDepth + 2);
      }
      Put(b, r == 0 ? "<th>" : "<td>");
      Words(b, 1 + Pick(3));
      Put(b, r == 0 ? "</th>" : "</td>");
    }
    Put(b, "</tr>\n");
  }
  Indent(b, nDepth);
  Put(b, "</table>\n");
}

static void Form(Buf* b, int nDepth) {
  Indent(b, nDepth);
  Put(b, "<form action=\"/search\" method=\"get\"><div class=\"field\">\n");
  Indent(b, nDepth + 1);
  Put(b, "<label for=\"q\">Search</label> <input type=\"text\" id=\"q\" name=\"q\">\n");
  Indent(b, nDepth + 1);
  Put(b, "<select name=\"scope\">");
  for (unsigned i = 0; i < 3 + Pick(4); ++i) {
    Printf(b, "<option value=\"%u\">%s</option>", i, kWords[Pick(N_WORDS)]);
  }
  Put(b, "</select>\n");
  Indent(b, nDepth);
  Put(b, "</div></form>\n");
}

static void Code(Buf* b) {
  // Inside pre the layout is the text: no drift here.
  Put(b, "<pre><code>function ");
  Put(b, kWords[Pick(N_WORDS)]);
  Put(b, "(options) {\n  if (!options) {\n    return null;\n  }\n");
  for (unsigned i = 0; i < 1 + Pick(5); ++i) {
    Printf(b, "  const %s = options.%s || %u;\n", kWords[Pick(N_WORDS)], kWords[Pick(N_WORDS)],
           Pick(100));
  }
  Put(b, "}\n</code></pre>\n");
}

static void Page(Buf* b, unsigned nSection, unsigned nChapter, unsigned nPage, size_t nTarget) {
  Put(b, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n");
  Put(b, "<meta charset=\"utf-8\">\n");
  Indent(b, 1);
  Put(b, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  Indent(b, 1);
  Printf(b, "<title>Section %u, chapter %u: %s %s</title>\n", nSection, nChapter,
         kWords[Pick(N_WORDS)], kWords[Pick(N_WORDS)]);
  Indent(b, 1);
  Put(b, "<link rel=\"stylesheet\" href=\"../../assets/site.css\">\n");
  Put(b, "<style>\n  .note { color: #555; }\n  table.data td { padding: 2px 6px; }\n</style>\n");
  Put(b, "</head>\n<body>\n");
  Put(b, "<!-- navigation: generated by the old site script, edited by hand since -->\n");
  Put(b, "<div id=\"nav\"><ul>\n");
  for (unsigned i = 0; i < 4 + Pick(6); ++i) {
    Indent(b, 2);
    Printf(b, "<li><a href=\"../chapter-%02u/index.html\">%s</a></li>\n", i, kWords[Pick(N_WORDS)]);
  }
  Put(b, "</ul></div>\n");
  Put(b, "<div id=\"content\">\n");
  Indent(b, 1);
  Printf(b, "<h1>%s %s %u.%u.%u</h1>\n", kWords[Pick(N_WORDS)], kWords[Pick(N_WORDS)], nSection,
         nChapter, nPage);
  while (b->nLen < nTarget) {
    const int nDepth = 1 + (int)Pick(2);
    if (nDepth == 2) {
      Indent(b, 1);
      Put(b, "<div class=\"section\">\n");
    }
    Indent(b, nDepth);
    Put(b, "<h2>");
    Words(b, 2 + Pick(4));
    Put(b, "</h2>\n");
    for (unsigned i = 0; i < 1 + Pick(3); ++i) Paragraph(b, nDepth);
    switch (Pick(6)) {
      case 0:
        List(b, nDepth);
        break;
      case 1:
        Table(b, nDepth);
        break;
      case 2:
        Code(b);
        break;
      case 3:
        Form(b, nDepth);
        break;
      case 4:
        Indent(b, nDepth);
        Put(b, "<!-- TODO: ");
        Words(b, 5);
        Put(b, " -->\n");
        break;
      default:
        List(b, nDepth);
        Paragraph(b, nDepth);
        break;
    }
    if (nDepth == 2) {
      Indent(b, 1);
      Put(b, "</div>\n");
    }
  }
  Put(b, "</div>\n<div id=\"footer\"><p class=\"note\">Last changed ");
  Printf(b, "20%02u-%02u-%02u</p></div>\n", 10 + Pick(15), 1 + Pick(12), 1 + Pick(28));
  Put(b, "<script>\n  document.getElementById('q').focus();\n</script>\n");
  Put(b, "</body>\n</html>\n");
}

static void MakeDir(const char* szPath) {
  if (mkdir(szPath, 0755) != 0 && errno != EEXIST) {
    perror(szPath);
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: gen_site DIR PAGES [SEED]\n");
    return 2;
  }
  const char* szDir = argv[1];
  const unsigned nPages = (unsigned)strtoul(argv[2], NULL, 10);
  nState = argc > 3 ? strtoull(argv[3], NULL, 10) : 20261215;
  if (nState == 0) nState = 1;
  MakeDir(szDir);
  Buf b = {0};
  char szPath[4096];
  for (unsigned n = 0; n < nPages; ++n) {
    const unsigned nSection = n / 100, nChapter = n / 10 % 10;
    snprintf(szPath, sizeof szPath, "%s/section-%02u", szDir, nSection);
    MakeDir(szPath);
    snprintf(szPath, sizeof szPath, "%s/section-%02u/chapter-%02u", szDir, nSection, nChapter);
    MakeDir(szPath);
    // Mostly small pages, a few long ones, as on a real site.
    const size_t nTarget = Pick(8) == 0 ? 16384 + Pick(24576) : 2048 + Pick(12288);
    b.nLen = 0;
    Page(&b, nSection, nChapter, n % 10, nTarget);
    snprintf(szPath, sizeof szPath, "%s/section-%02u/chapter-%02u/page-%03u.html", szDir, nSection,
             nChapter, n % 1000);
    FILE* f = fopen(szPath, "wb");
    if (!f || fwrite(b.p, 1, b.nLen, f) != b.nLen || fclose(f) != 0) {
      perror(szPath);
      return 1;
    }
  }
  free(b.p);
  return 0;
}
