/* test: evaluate a conditional expression given as the command line and
 * report the result through the exit status (0 true, 1 false, 2 error).
 *
 * The evaluator never recurses: the fixed rules for one to four words are
 * plain functions, and every nesting of the general grammar (a parenthesised
 * term) is a frame on a heap stack, so the depth is bounded only by memory. */

#define _GNU_SOURCE
#include <ctype.h>
#include <errno.h>
#include <error.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#define _(s) gettext(s)

/* Status of fatal errors in the support routines (allocation, close). */
static int gExitFailure = 1;

/* The one evaluator state. */
static char** gArgv;
static int gArgc;
static int gPos;

/* --- support routines -------------------------------------------------- */

static void XallocDie(void) {
  error(gExitFailure, 0, "%s", _("memory exhausted"));
  abort(); /* not reached */
}

static void* Xmalloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) XallocDie();
  return p;
}

static void* Xrealloc(void* p, size_t n) {
  p = realloc(p, n ? n : 1);
  if (!p) XallocDie();
  return p;
}

/* Appends one byte as a backslash escape: the C letter escapes where there
 * is one, else three octal digits, so every byte reads back unambiguously. */
static char* AppendEscape(char* out, unsigned char c) {
  static const char kLetters[] = "\aa\bb\ff\nn\rr\tt\vv\\\\";
  for (const char* l = kLetters; *l; l += 2) {
    if ((unsigned char)l[0] == c) {
      *out++ = '\\';
      *out++ = l[1];
      return out;
    }
  }
  *out++ = '\\';
  *out++ = (char)('0' + ((c >> 6) & 7));
  *out++ = (char)('0' + ((c >> 3) & 7));
  *out++ = (char)('0' + (c & 7));
  return out;
}

/* The quoted form of a word: the catalogue's left and right quotes around
 * it; characters the locale cannot print (and bytes it cannot decode) as
 * backslash escapes, a backslash itself doubled. */
static char* Quote(const char* aWord) {
  const char* lq = _("`");
  const char* rq = _("'");
  size_t len = strlen(aWord);
  size_t lql = strlen(lq), rql = strlen(rq);
  if (len > (SIZE_MAX - lql - rql - 1) / 4) XallocDie();
  char* buf = Xmalloc(lql + 4 * len + rql + 1);
  char* out = buf;
  memcpy(out, lq, lql);
  out += lql;
  mbstate_t st;
  memset(&st, 0, sizeof st);
  const char* s = aWord;
  const char* end = aWord + len;
  while (s < end) {
    unsigned char c = (unsigned char)*s;
    if (c < 0x80) {
      if (c == '\\' || !isprint(c)) {
        out = AppendEscape(out, c);
      } else {
        *out++ = (char)c;
      }
      s++;
      continue;
    }
    wchar_t wc;
    size_t n = mbrtowc(&wc, s, (size_t)(end - s), &st);
    if (n == (size_t)-1 || n == (size_t)-2 || n == 0) {
      memset(&st, 0, sizeof st);
      out = AppendEscape(out, c);
      s++;
    } else if (!iswprint((wint_t)wc)) {
      for (size_t i = 0; i < n; i++) out = AppendEscape(out, (unsigned char)s[i]);
      s += n;
    } else {
      memcpy(out, s, n);
      out += n;
      s += n;
    }
  }
  memcpy(out, rq, rql);
  out += rql;
  *out = '\0';
  return buf;
}

/* Closes standard output, then standard error, at exit. */
static void CloseStdout(void) {
  bool pending = __fpending(stdout) != 0;
  bool hadError = ferror(stdout) != 0;
  errno = 0;
  int rc = fclose(stdout);
  int err = errno;
  bool failed = hadError || (rc != 0 && !(err == EBADF && !pending));
  if (failed) {
    error(0, hadError && rc == 0 ? 0 : err, "%s", _("write error"));
    _exit(gExitFailure);
  }
  pending = __fpending(stderr) != 0;
  hadError = ferror(stderr) != 0;
  errno = 0;
  rc = fclose(stderr);
  if (hadError || (rc != 0 && !(errno == EBADF && !pending))) _exit(gExitFailure);
}

/* --- errors ------------------------------------------------------------ */

static void SyntaxError(const char* aFormat, ...) __attribute__((noreturn, format(printf, 1, 2)));
static void SyntaxError(const char* aFormat, ...) {
  va_list ap;
  fprintf(stderr, "%s: ", gArgv[0]);
  va_start(ap, aFormat);
  vfprintf(stderr, aFormat, ap);
  va_end(ap);
  fputc('\n', stderr);
  fflush(stderr);
  exit(2);
}

/* "missing argument after" always names the last word of the line. */
static void Beyond(void) __attribute__((noreturn));
static void Beyond(void) { SyntaxError(_("missing argument after %s"), Quote(gArgv[gArgc - 1])); }

static void Advance(bool aChecked) {
  ++gPos;
  if (aChecked && gPos >= gArgc) Beyond();
}

static bool Is(int aIndex, const char* aWord) { return strcmp(gArgv[aIndex], aWord) == 0; }

/* --- integers as decimal text ------------------------------------------ */

/* Returns the operand's decimal text (a kept "-", digits, trailing blanks),
 * pointing into the word itself. */
static const char* ParseIntegerArgument(const char* aWord) {
  const unsigned char* p = (const unsigned char*)aWord;
  while (isblank(*p)) p++;
  const unsigned char* start = p;
  if (*p == '+') {
    p++;
    start = p;
  } else if (*p == '-') {
    p++;
  }
  if (*p < '0' || *p > '9') SyntaxError(_("invalid integer %s"), Quote(aWord));
  while (*p >= '0' && *p <= '9') p++;
  while (*p && isblank(*p)) p++;
  if (*p) SyntaxError(_("invalid integer %s"), Quote(aWord));
  return (const char*)start;
}

static int CompareIntegerStrings(const char* aA, const char* aB) {
  bool aNeg = *aA == '-', bNeg = *aB == '-';
  if (aNeg) aA++;
  if (bNeg) aB++;
  while (*aA == '0') aA++;
  while (*aB == '0') aB++;
  size_t aLen = 0, bLen = 0;
  while (aA[aLen] >= '0' && aA[aLen] <= '9') aLen++;
  while (aB[bLen] >= '0' && aB[bLen] <= '9') bLen++;
  if (aLen == 0) aNeg = false; /* "-0" is zero */
  if (bLen == 0) bNeg = false;
  if (aNeg != bNeg) return aNeg ? -1 : 1;
  int c;
  if (aLen != bLen) {
    c = aLen < bLen ? -1 : 1;
  } else {
    int m = memcmp(aA, aB, aLen);
    c = (m > 0) - (m < 0);
  }
  return aNeg ? -c : c;
}

/* The byte length of a word as unsigned decimal text. */
static char* LengthText(const char* aWord) {
  char* buf = Xmalloc(3 * sizeof(size_t) + 1);
  snprintf(buf, 3 * sizeof(size_t) + 1, "%zu", strlen(aWord));
  return buf;
}

/* --- operators ----------------------------------------------------------- */

static bool IsUnaryLetter(char aC) {
  /* "-o" is only the connective. */
  return aC != '\0' && strchr("GLNOSabcdefghknprstuwxz", aC) != NULL;
}


static bool IsDashAndOneChar(const char* aWord) {
  return aWord[0] == '-' && aWord[1] != '\0' && aWord[2] == '\0';
}

static bool IsBinaryOperator(const char* aWord) {
  static const char* const kOps[] = {"=",   "!=",  "-nt", "-ot", "-ef", "-eq",
                                     "-ne", "-lt", "-le", "-gt", "-ge"};
  for (size_t i = 0; i < sizeof kOps / sizeof kOps[0]; i++) {
    if (strcmp(aWord, kOps[i]) == 0) return true;
  }
  return false;
}

/* Later modification time: seconds first, nanoseconds on a tie. */
static int CompareTimes(const struct timespec* aA, const struct timespec* aB) {
  if (aA->tv_sec != aB->tv_sec) return aA->tv_sec < aB->tv_sec ? -1 : 1;
  if (aA->tv_nsec != aB->tv_nsec) return aA->tv_nsec < aB->tv_nsec ? -1 : 1;
  return 0;
}

static bool EvaluateBinaryOperator(bool aLeftLength) {
  if (aLeftLength) Advance(false);
  int left = gPos;
  int op = gPos + 1;
  int right = gPos + 2;
  bool rightLength = false;
  if (gArgc - op - 1 >= 2 && Is(op + 1, "-l")) {
    rightLength = true;
    right = op + 2;
  }
  gPos = right + 1;
  const char* opWord = gArgv[op];
  const char* l = gArgv[left];
  const char* r = gArgv[right];

  if (strcmp(opWord, "-nt") == 0 || strcmp(opWord, "-ot") == 0 || strcmp(opWord, "-ef") == 0) {
    if (aLeftLength || rightLength) {
      SyntaxError("%s", opWord[1] == 'n'   ? _("-nt does not accept -l")
                  : opWord[1] == 'o' ? _("-ot does not accept -l")
                                     : _("-ef does not accept -l"));
    }
    struct stat ls, rs;
    bool lok = stat(l, &ls) == 0;
    bool rok = stat(r, &rs) == 0;
    if (opWord[1] == 'n') {
      if (!lok) return false;
      if (!rok) return true;
      return CompareTimes(&ls.st_mtim, &rs.st_mtim) > 0;
    }
    if (opWord[1] == 'o') {
      if (!rok) return false;
      if (!lok) return true;
      return CompareTimes(&ls.st_mtim, &rs.st_mtim) < 0;
    }
    return lok && rok && ls.st_dev == rs.st_dev && ls.st_ino == rs.st_ino;
  }
  if (strcmp(opWord, "=") == 0 || strcmp(opWord, "!=") == 0) {
    /* A side with "-l" stands for its length, compared as text. */
    char* lt = aLeftLength ? LengthText(l) : NULL;
    char* rt = rightLength ? LengthText(r) : NULL;
    bool equal = strcmp(lt ? lt : l, rt ? rt : r) == 0;
    free(lt);
    free(rt);
    return opWord[0] == '=' ? equal : !equal;
  }
  /* -eq -ne -lt -le -gt -ge */
  char* lt = aLeftLength ? LengthText(l) : NULL;
  const char* lv = lt ? lt : ParseIntegerArgument(l);
  char* rt = rightLength ? LengthText(r) : NULL;
  const char* rv = rt ? rt : ParseIntegerArgument(r);
  int c = CompareIntegerStrings(lv, rv);
  free(lt);
  free(rt);
  switch (opWord[1]) {
    case 'e':
      return c == 0;
    case 'n':
      return c != 0;
    case 'l':
      return opWord[2] == 't' ? c < 0 : c <= 0;
    default:
      return opWord[2] == 't' ? c > 0 : c >= 0;
  }
}

static bool EvaluateUnaryOperator(void) {
  char op = gArgv[gPos][1];
  Advance(true);
  const char* arg = gArgv[gPos];
  Advance(false);
  struct stat st;
  switch (op) {
    case 'n':
      return arg[0] != '\0';
    case 'z':
      return arg[0] == '\0';
    case 't': {
      const char* text = ParseIntegerArgument(arg);
      errno = 0;
      char* end;
      long long fd = strtoll(text, &end, 10);
      /* A descriptor is an int: anything outside it is no terminal. */
      if (errno == ERANGE || fd < 0 || fd > INT_MAX) return false;
      return isatty((int)fd) != 0;
    }
    case 'h':
    case 'L':
      return lstat(arg, &st) == 0 && S_ISLNK(st.st_mode);
    case 'r':
      return eaccess(arg, R_OK) == 0;
    case 'w':
      return eaccess(arg, W_OK) == 0;
    case 'x':
      return eaccess(arg, X_OK) == 0;
    default:
      break;
  }
  if (stat(arg, &st) != 0) return false;
  switch (op) {
    case 'a':
    case 'e':
      return true;
    case 'b':
      return S_ISBLK(st.st_mode);
    case 'c':
      return S_ISCHR(st.st_mode);
    case 'd':
      return S_ISDIR(st.st_mode);
    case 'f':
      return S_ISREG(st.st_mode);
    case 'p':
      return S_ISFIFO(st.st_mode);
    case 'S':
      return S_ISSOCK(st.st_mode);
    case 'g':
      return (st.st_mode & S_ISGID) != 0;
    case 'u':
      return (st.st_mode & S_ISUID) != 0;
    case 'k':
      return (st.st_mode & S_ISVTX) != 0;
    case 's':
      return st.st_size > 0;
    case 'G':
      return st.st_gid == getegid();
    case 'O':
      return st.st_uid == geteuid();
    case 'N':
      /* Modified since it was last read. */
      return CompareTimes(&st.st_mtim, &st.st_atim) > 0;
    default:
      return false;
  }
}

/* --- the fixed rules ------------------------------------------------------ */

/* What a fixed rule decided: a value, or that the general grammar must be
 * parsed from the position (with its value negated when `negate`). */
typedef struct {
  bool grammar;
  bool value; /* the value, or the negation flag for the grammar */
} Outcome;

static Outcome Value(bool aValue) { return (Outcome){false, aValue}; }
static Outcome Grammar(void) { return (Outcome){true, false}; }
static Outcome Negate(Outcome aO) { return (Outcome){aO.grammar, !aO.value}; }

static bool EvaluateTwoArguments(void) {
  if (Is(gPos, "!")) {
    Advance(false);
    bool empty = gArgv[gPos][0] == '\0';
    Advance(false);
    return empty;
  }
  if (IsDashAndOneChar(gArgv[gPos])) {
    if (IsUnaryLetter(gArgv[gPos][1])) return EvaluateUnaryOperator();
    SyntaxError(_("%s: unary operator expected"), gArgv[gPos]);
  }
  Beyond();
}

static Outcome EvaluateThreeArguments(void) {
  if (IsBinaryOperator(gArgv[gPos + 1])) return Value(EvaluateBinaryOperator(false));
  if (Is(gPos, "!")) {
    Advance(true);
    return Value(!EvaluateTwoArguments());
  }
  if (Is(gPos, "(") && Is(gPos + 2, ")")) {
    bool nonEmpty = gArgv[gPos + 1][0] != '\0';
    gPos += 3;
    return Value(nonEmpty);
  }
  if (Is(gPos + 1, "-a") || Is(gPos + 1, "-o")) return Grammar();
  SyntaxError(_("%s: binary operator expected"), gArgv[gPos + 1]);
}

static Outcome EvaluateByArgumentCount(int aCount) {
  switch (aCount) {
    case 1: {
      bool nonEmpty = gArgv[gPos][0] != '\0';
      Advance(false);
      return Value(nonEmpty);
    }
    case 2:
      return Value(EvaluateTwoArguments());
    case 3:
      return EvaluateThreeArguments();
    case 4:
      if (Is(gPos, "!")) {
        Advance(true);
        return Negate(EvaluateThreeArguments());
      }
      if (Is(gPos, "(") && Is(gPos + 3, ")")) {
        Advance(false);
        bool v = EvaluateTwoArguments();
        Advance(false);
        return Value(v);
      }
      return Grammar();
    default:
      return Grammar();
  }
}

/* --- the general grammar -------------------------------------------------- */

typedef struct {
  bool orValue;
  bool andValue;
  bool termNegated;
  bool resultNegated;
  bool inParens;
} Frame;

/* The words of a parenthesised expression: those before a ")" found among
 * the second to fifth words, else all the words left. */
static int InnerCount(void) {
  for (int i = 1; i <= 4; i++) {
    if (gPos + i >= gArgc) break;
    if (Is(gPos + i, ")")) return i;
  }
  return gArgc - gPos;
}

static void CloseParenthesis(void) {
  if (gPos >= gArgc) SyntaxError("%s", _("')' expected"));
  if (!Is(gPos, ")")) SyntaxError(_("')' expected, found %s"), gArgv[gPos]);
  Advance(false);
}

static bool Primary(void) {
  int left = gArgc - gPos;
  if (left >= 4 && Is(gPos, "-l") && IsBinaryOperator(gArgv[gPos + 2])) {
    return EvaluateBinaryOperator(true);
  }
  if (left >= 3 && IsBinaryOperator(gArgv[gPos + 1])) return EvaluateBinaryOperator(false);
  if (IsDashAndOneChar(gArgv[gPos])) {
    if (IsUnaryLetter(gArgv[gPos][1])) return EvaluateUnaryOperator();
    SyntaxError(_("%s: unary operator expected"), gArgv[gPos]);
  }
  bool nonEmpty = gArgv[gPos][0] != '\0';
  Advance(false);
  return nonEmpty;
}

/* "-o" below "-a" below "!" below primaries; every term is evaluated, so
 * an error in any term is always reported. */
static bool ParseExpression(bool aNegated) {
  size_t cap = 16, depth = 0;
  Frame* frames = Xmalloc(cap * sizeof(Frame));
  frames[depth++] = (Frame){false, true, false, aNegated, false};
  if (gPos >= gArgc) Beyond();
  for (;;) {
    /* One term. */
    Frame* f = &frames[depth - 1];
    if (gPos >= gArgc) Beyond();
    f->termNegated = false;
    while (Is(gPos, "!")) {
      Advance(true);
      f->termNegated = !f->termNegated;
    }
    bool value;
    if (Is(gPos, "(")) {
      Advance(true);
      Outcome o = EvaluateByArgumentCount(InnerCount());
      if (o.grammar) {
        if (depth == cap) {
          if (cap > SIZE_MAX / 2 / sizeof(Frame)) XallocDie();
          cap *= 2;
          frames = Xrealloc(frames, cap * sizeof(Frame));
        }
        frames[depth++] = (Frame){false, true, false, o.value, true};
        if (gPos >= gArgc) Beyond();
        continue;
      }
      value = o.value;
      CloseParenthesis();
    } else {
      value = Primary();
    }
    /* The term is done; finishing an inner expression finishes the
     * parenthesised term of the frame below it. */
    for (;;) {
      f = &frames[depth - 1];
      f->andValue = f->andValue && (value != f->termNegated);
      if (gPos < gArgc && Is(gPos, "-a")) {
        Advance(false);
        break;
      }
      if (gPos < gArgc && Is(gPos, "-o")) {
        Advance(false);
        f->orValue = f->orValue || f->andValue;
        f->andValue = true;
        break;
      }
      bool result = (f->orValue || f->andValue) != f->resultNegated;
      if (!f->inParens) {
        free(frames);
        return result;
      }
      depth--;
      value = result;
      CloseParenthesis();
    }
  }
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("Quillset", "/usr/share/locale");
  textdomain("Quillset");
  gExitFailure = 2;
  atexit(CloseStdout);

  gArgv = argv;
  gArgc = argc;
  gPos = 1;
  if (argc <= 1) exit(1);

  Outcome o = EvaluateByArgumentCount(argc - 1);
  bool value = o.grammar ? ParseExpression(o.value) : o.value;
  if (gPos != gArgc) SyntaxError(_("extra argument %s"), Quote(gArgv[gPos]));
  exit(value ? 0 : 1);
}
