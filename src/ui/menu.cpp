/*
 * Keeps a fixed table of menu pages, each defined once with a fill callback that rebuilds its
 * items whenever the page is opened or menu_refill runs, and routes keys, pointer events and
 * drawing through the shared g_menu state (page, selected row, text cursor, insert mode, choice
 * search). Because opening or refilling a page overwrites its item table, code that must outlive
 * such a call copies the item first. The built-in chooser page lists a choice item's entries
 * twenty at a time and returns to the page and row it came from. Hover, click, drag and draw each
 * recompute the shared layout from the window size before using it.
 */
#include "ui/menu.h"
#include "platform/controls.h"
#include "ui/draw2d.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

Menu g_menu;
MenuHooks g_menu_hooks;

namespace {
// Indexed by page id; menu_page and menu_open ignore ids that menu_define_page has not marked in
// g_defined.
MenuPage g_pages[menu_page_count];
bool g_defined[menu_page_count];

// Also aligns the chooser's first entry: a current index of 45 opens the list at 40.
constexpr int chooser_page_size = 20;

bool valid_page(int id) { return id >= 0 && id < menu_page_count && g_defined[id]; }

// Returns null once the page holds menu_max_items, so every menu_add_* returns null then; the item
// is copied in by value.
MenuItem* add_item(MenuPage* p, const MenuItem& item) {
    if (p->count >= menu_max_items) return nullptr;
    p->items[p->count] = item;
    return &p->items[p->count++];
}

// Tries the part at every start position; an empty part matches any text, and the final return
// makes it match an empty text too.
bool contains_ignoring_case(const char* text, const char* part) {
    size_t n = strlen(part);
    for (const char* t = text; *t; t++)
        if (strncasecmp(t, part, n) == 0) return true;
    return n == 0;
}

// The first entry from FROM onward (wrapping) whose text contains PART.
int find_entry(const MenuItem* item, int from, const char* part) {
    // With no entries the loop never runs, so the modulo below never divides by zero; for 5
    // entries from 3 it checks 3, 4, 0, 1, 2.
    int n = menu_choice_count(item);
    for (int k = 0; k < n; k++) {
        int i = (from + k) % n;
        if (contains_ignoring_case(menu_choice_entry(item, i), part)) return i;
    }
    return -1;
}

void set_choice(MenuItem* item, int index) {
    // An unchanged index fires neither values_changed nor the changed hook.
    if (item->choice->index == index) return;
    item->choice->index = index;
    g_menu.values_changed = true;
    if (item->changed) item->changed(item);
}

void set_number(MenuItem* item, double value) {
    double before = item->number->value;
    number_setting_set(item->number, value);
    // Compares the value stored after number_setting_set, so the hook fires only when the setting
    // actually moved.
    if (item->number->value == before) return;
    g_menu.values_changed = true;
    if (item->changed) item->changed(item);
}

// Typing into a choice: the search text grows by CH when some entry from the
// current one on contains it; otherwise CH is dropped.
void choice_search(MenuItem* item, unsigned char ch) {
    // The search text belongs to one choice setting; typing into another choice starts it afresh.
    if (g_menu.search_choice != item->choice) {
        g_menu.search_choice = item->choice;
        g_menu.search_length = 0;
        g_menu.search[0] = 0;
    }
    // The candidate buffer holds menu_search_max characters plus the terminator, so a full search
    // drops further characters.
    if (g_menu.search_length >= menu_search_max) return;
    char candidate[menu_search_max + 1];
    memcpy(candidate, g_menu.search, (size_t)g_menu.search_length);
    candidate[g_menu.search_length] = (char)ch;
    candidate[g_menu.search_length + 1] = 0;
    // The search starts at the current entry, not after it: with "Alpha", "Beta", "Bravo" at Beta,
    // typing "b" stays on Beta and then "r" moves to Bravo.
    int found = find_entry(item, std::max(menu_choice_index(item), 0), candidate);
    if (found < 0) return;
    memcpy(g_menu.search, candidate, sizeof candidate);
    g_menu.search_length++;
    set_choice(item, found);
}

void choice_search_next(MenuItem* item) {
    if (g_menu.search_choice != item->choice || menu_choice_count(item) == 0) return;
    // Starts after the current entry and wraps; with an empty search every entry matches, so Tab
    // simply steps forward.
    int found = find_entry(item, menu_choice_index(item) + 1, g_menu.search);
    if (found >= 0) set_choice(item, found);
}

int text_limit(const TextSetting* t) {
    // A negative max_length allows nothing, and no limit may exceed the buffer less its
    // terminator.
    return std::clamp(t->max_length, 0, (int)sizeof t->text - 1);
}

void text_changed(MenuItem* item) {
    g_menu.values_changed = true;
    if (item->changed) item->changed(item);
}

void text_key(MenuItem* item, const MenuKeyEvent& e) {
    TextSetting* t = item->text;
    int limit = text_limit(t);
    // The cursor lives in g_menu and may be stale from another item, so it is clamped to this
    // text's length below.
    int len = (int)strnlen(t->text, sizeof t->text - 1);
    if (len > limit) {  // longer than its item allows: cut it
        t->text[limit] = 0;
        len = limit;
    }
    int& cursor = g_menu.cursor;
    cursor = std::clamp(cursor, 0, len);
    switch (e.key) {
    case menu_key_left: cursor = std::max(0, cursor - 1); break;
    case menu_key_right: cursor = std::min(len, cursor + 1); break;
    case menu_key_insert: g_menu.insert = !g_menu.insert; break;
    case menu_key_backspace:
        if (cursor == 0) break;
        // Moves the tail with its terminator one place left: "abc" with the cursor at 2 becomes
        // "ac", cursor 1.
        memmove(t->text + cursor - 1, t->text + cursor, (size_t)(len - cursor + 1));
        cursor--;
        text_changed(item);
        break;
    case menu_key_delete:
        if (cursor >= len) break;
        // Moves len - cursor bytes, the characters after the cursor plus the terminator, over the
        // character at the cursor.
        memmove(t->text + cursor, t->text + cursor + 1, (size_t)(len - cursor));
        text_changed(item);
        break;
    case menu_key_char:
        // Control characters and DEL are ignored.
        if (e.ch < 32 || e.ch == 127) break;
        // Overwrite mode replaces the character under the cursor without growing the text, so no
        // limit check; at the end of the text it inserts instead.
        if (!g_menu.insert && cursor < len) {
            t->text[cursor++] = (char)e.ch;
        } else {
            // Insertion needs room below the limit; a full text drops the key.
            if (len >= limit) break;
            memmove(t->text + cursor + 1, t->text + cursor, (size_t)(len - cursor + 1));
            t->text[cursor++] = (char)e.ch;
        }
        text_changed(item);
        break;
    default: break;
    }
}

void open_chooser(const MenuItem* item) {
    int n = menu_choice_count(item);
    if (n == 0) return;  // nothing to choose from
    // The item is copied because opening the chooser refills the page it came from; the return
    // page and row are kept for chooser_return.
    g_menu.chooser_item = *item;
    g_menu.chooser_return = g_menu.page;
    g_menu.chooser_return_selected = g_menu.selected;
    // Rounds the current index down to a multiple of the page size; an empty or unset index gives
    // 0.
    g_menu.chooser_first = std::max(menu_choice_index(item), 0) / chooser_page_size * chooser_page_size;
    menu_open(menu_page_chooser);
}

void activate(MenuItem* item) {
    switch (item->kind) {
    case item_action: {
        // Copy first: opening a page refills the table the item lives in.
        MenuItem a = *item;
        if (a.opens != menu_page_none) menu_open(a.opens);
        if (a.run) a.run(a.arg);
        break;
    }
    case item_choice:
        // A choice with a chooser title opens the list; otherwise activation steps it forward one
        // entry.
        if (item->chooser_title) open_chooser(item);
        else menu_choice_step(item, 1);
        break;
    // Numbers and texts do nothing on activation; keys and the pointer edit them.
    case item_number: break;
    case item_text: break;
    case item_binding:
        // Calibration starts only when the app has supplied a clock hook, and it gets the hook's
        // time.
        if (g_menu_hooks.clock) calibration_start(item->binding, g_menu_hooks.clock());
        break;
    }
}

// The list chooser: "Cancel", "Prev Page", 20 entries of the page, "Next Page".
void chooser_return(int) {
    // Read before menu_open, which resets the selection to 0, and clamped because the refilled
    // page may have fewer items.
    int selected = g_menu.chooser_return_selected;
    menu_open(g_menu.chooser_return);
    MenuPage* p = menu_current();
    if (p) g_menu.selected = std::clamp(selected, 0, p->count - 1);
}

void chooser_flip(int delta) {
    int n = menu_choice_count(&g_menu.chooser_item);
    int first = g_menu.chooser_first + delta * chooser_page_size;
    // Refuses to go before the first entry or past the last: with 45 entries and the list at 40,
    // Next Page gives 60 and is ignored.
    if (first < 0 || first >= n) return;
    g_menu.chooser_first = first;
    menu_refill();
}

void chooser_pick(int index) {
    // The copy still points at the real setting, so set_choice updates the setting and runs the
    // item's changed hook.
    MenuItem item = g_menu.chooser_item;
    if (index >= 0 && index < menu_choice_count(&item)) set_choice(&item, index);
    chooser_return(0);
}

void fill_chooser(MenuPage* p) {
    const MenuItem& from = g_menu.chooser_item;
    p->title = from.chooser_title ? from.chooser_title : "";
    // Cancel is the first item, so menu_key's Back activates it.
    menu_add_action(p, "Cancel", chooser_return);
    menu_add_action(p, "Prev Page", chooser_flip, -1);
    int n = menu_choice_count(&from);
    // At most 20 entries from chooser_first; each action's argument is the entry's absolute index.
    for (int i = g_menu.chooser_first; i < n && i < g_menu.chooser_first + chooser_page_size; i++)
        menu_add_action(p, menu_choice_entry(&from, i), chooser_pick, i);
    menu_add_action(p, "Next Page", chooser_flip, 1);
}

// Page Up and Page Down flip the pages too.
bool chooser_key(const MenuKeyEvent& e) {
    // Other keys return false so menu_key handles them normally.
    if (e.key != menu_key_page_up && e.key != menu_key_page_down) return false;
    chooser_flip(e.key == menu_key_page_up ? -1 : 1);
    return true;
}

// A file-scope object whose constructor registers the chooser page during static initialisation,
// after g_pages above is in place.
struct ChooserInstall {
    ChooserInstall() { menu_define_page(menu_page_chooser, "", fill_chooser)->key = chooser_key; }
} g_chooser_install;
}  // namespace

MenuPage* menu_define_page(int id, const char* title, void (*fill)(MenuPage* page)) {
    if (id < 0 || id >= menu_page_count) return nullptr;
    MenuPage& p = g_pages[id];
    // Redefining an id resets the page wholesale, dropping its items and hooks.
    p = MenuPage{};
    p.title = title;
    p.fill = fill;
    g_defined[id] = true;
    return &p;
}

MenuPage* menu_page(int id) { return valid_page(id) ? &g_pages[id] : nullptr; }

static MenuItem* add_kind(MenuPage* p, MenuItemKind kind, const char* label) {
    MenuItem item;
    item.kind = kind;
    item.label = label;
    return add_item(p, item);
}

MenuItem* menu_add_action(MenuPage* p, const char* label, void (*run)(int arg), int arg) {
    MenuItem* item = add_kind(p, item_action, label);
    if (item) {
        item->run = run;
        item->arg = arg;
    }
    return item;
}

MenuItem* menu_add_link(MenuPage* p, const char* label, int opens) {
    MenuItem* item = add_kind(p, item_action, label);
    if (item) item->opens = opens;
    return item;
}

// A back item is an ordinary link; Back activates a page's first item when it is an action, so
// such links go first.
MenuItem* menu_add_back(MenuPage* p, const char* label, int parent) { return menu_add_link(p, label, parent); }

MenuItem* menu_add_choice(MenuPage* p, ChoiceSetting* s, const char* label) {
    MenuItem* item = add_kind(p, item_choice, label);
    if (item) item->choice = s;
    return item;
}

MenuItem* menu_add_number(MenuPage* p, NumberSetting* s, const char* label) {
    MenuItem* item = add_kind(p, item_number, label);
    if (item) item->number = s;
    return item;
}

MenuItem* menu_add_text(MenuPage* p, TextSetting* s, const char* label) {
    MenuItem* item = add_kind(p, item_text, label);
    if (item) item->text = s;
    return item;
}

MenuItem* menu_add_binding(MenuPage* p, Binding* b) {
    MenuItem* item = add_kind(p, item_binding, nullptr);
    if (item) item->binding = b;
    return item;
}

void menu_open(int id) {
    // An undefined page id is ignored, but menu_page_none is allowed and closes the menu.
    if (id != menu_page_none && id >= 0 && id < menu_page_count && !g_defined[id]) return;
    g_menu.page = id;
    // Selection, text cursor and choice search all start over on the new page; page_changed tells
    // the caller a page was opened.
    g_menu.selected = 0;
    g_menu.page_changed = true;
    g_menu.search_choice = nullptr;
    g_menu.cursor = 0;
    menu_refill();
}

void menu_close() { menu_open(menu_page_none); }

// With the race hidden behind an open menu, Escape acts as Back; otherwise it toggles between
// closed and the main page.
void menu_escape(bool race_shown) {
    if (!race_shown && menu_is_open()) menu_key(MenuKeyEvent{menu_key_back});
    else menu_open(menu_is_open() ? menu_page_none : menu_page_main);
}

bool menu_is_open() { return g_menu.page >= 0; }

MenuPage* menu_current() { return menu_page(g_menu.page); }

void menu_refill() {
    MenuPage* p = menu_current();
    if (!p) return;
    // The page's items are cleared and rebuilt by its fill callback; the selection is clamped to
    // the new count, 0 on an empty page.
    p->count = 0;
    if (p->fill) p->fill(p);
    g_menu.selected = p->count ? std::clamp(g_menu.selected, 0, p->count - 1) : 0;
}

int menu_choice_count(const MenuItem* item) {
    // A missing setting or choice array counts as no entries; a negative count as zero.
    return item->choice && item->choice->choices ? std::max(item->choice->count, 0) : 0;
}

int menu_choice_index(const MenuItem* item) {
    int n = menu_choice_count(item);
    // -1 when there are no entries; an out-of-range stored index reads as the nearest end.
    return n ? std::clamp(item->choice->index, 0, n - 1) : -1;
}

const char* menu_choice_entry(const MenuItem* item, int i) {
    if (i < 0 || i >= menu_choice_count(item)) return "";
    // The item's entry_text hook may supply the text; a null result falls back to the list, and a
    // null list entry shows as empty.
    const char* shown = item->entry_text ? item->entry_text(i) : nullptr;
    if (shown) return shown;
    return item->choice->choices[i] ? item->choice->choices[i] : "";
}

void menu_choice_step(MenuItem* item, int delta) {
    int n = menu_choice_count(item);
    if (n == 0) return;
    // The double modulo keeps the index non-negative: with 5 entries at 0, a step of -1 gives (-1
    // % 5 + 5) % 5 = 4.
    set_choice(item, ((menu_choice_index(item) + delta) % n + n) % n);
}

void menu_number_text(double value, char* buf, int size) {
    // Whole numbers print with no decimals (3.0 gives "3"); others and huge whole values use %g
    // (0.25 gives "0.25", 2e9 gives "2e+09").
    if (value == std::floor(value) && std::fabs(value) < 1e9) snprintf(buf, (size_t)size, "%.0f", value);
    else snprintf(buf, (size_t)size, "%g", value);
}

double menu_slider_value(const NumberSetting* s, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    double v = s->minimum;
    // Snaps to the nearest step from the minimum: minimum 0, maximum 10, step 2 at fraction 0.33
    // gives floor(1.65 + 0.5) = 2 steps, so 4; with no step it stays at the minimum.
    if (s->step > 0) v += std::floor((s->maximum - s->minimum) * fraction / s->step + 0.5) * s->step;
    // Needed when snapping passes the maximum: maximum 9, step 2 at fraction 1 rounds to 5 steps,
    // 10, clamped to 9.
    return std::clamp(v, s->minimum, s->maximum);
}

bool menu_takes_typing() {
    const MenuPage* p = menu_current();
    // No page or an empty page also counts as taking typing; otherwise only a selected choice or
    // text does.
    if (!p || p->count == 0) return true;
    MenuItemKind kind = p->items[std::clamp(g_menu.selected, 0, p->count - 1)].kind;
    return kind == item_choice || kind == item_text;
}

// Selects item I (clamped to the page); a text item newly selected takes
// its cursor at the end of its text.
static void move_selection(MenuPage* p, int i) {
    // Clamping means up and down stop at the ends instead of wrapping; callers make sure the page
    // is not empty.
    i = std::clamp(i, 0, p->count - 1);
    if (i == g_menu.selected) return;
    g_menu.selected = i;
    const MenuItem& item = p->items[i];
    g_menu.cursor = item.kind == item_text ? (int)strnlen(item.text->text, sizeof item.text->text) : 0;
}

void menu_key(const MenuKeyEvent& e) {
    MenuPage* p = menu_current();
    if (!p) return;
    // The page's key hook sees the key first and swallows it by returning true.
    if (p->key && p->key(e)) return;
    if (p->count == 0) return;
    g_menu.selected = std::clamp(g_menu.selected, 0, p->count - 1);
    MenuItem* item = &p->items[g_menu.selected];
    switch (e.key) {
    case menu_key_up:
    case menu_key_down: {
        move_selection(p, g_menu.selected + (e.key == menu_key_up ? -1 : 1));
        return;
    }
    case menu_key_back:
        // Back activates the first item when it is an action, by convention Cancel or a back link;
        // on the main page it does nothing.
        if (g_menu.page != menu_page_main && p->items[0].kind == item_action) activate(&p->items[0]);
        return;
    case menu_key_activate:
        activate(item);
        return;
    default: break;
    }
    switch (item->kind) {
    case item_action:
        // Space activates actions, choices and bindings alike.
        if (e.key == menu_key_char && e.ch == ' ') activate(item);
        break;
    case item_choice:
        if (e.key == menu_key_left) menu_choice_step(item, -1);
        else if (e.key == menu_key_right) menu_choice_step(item, 1);
        else if (e.key == menu_key_char && e.ch == ' ') activate(item);
        else if (e.key == menu_key_char && e.ch > ' ' && e.ch != 127) choice_search(item, e.ch);
        else if (e.key == menu_key_backspace && g_menu.search_choice == item->choice) {
            g_menu.search_length = 0;
            g_menu.search[0] = 0;
        } else if (e.key == menu_key_tab) choice_search_next(item);
        break;
    case item_number:
        // Steps of the setting's own step size go through set_number.
        if (e.key == menu_key_left) set_number(item, item->number->value - item->number->step);
        else if (e.key == menu_key_right) set_number(item, item->number->value + item->number->step);
        break;
    case item_text: text_key(item, e); break;
    case item_binding:
        if (e.key == menu_key_char && e.ch == ' ') activate(item);
        break;
    }
}

namespace {
// Shared by hover, click, drag and draw, each of which recomputes it before use.
MenuLayout g_layout;

bool slider_hit(const MenuItemBox& box, float x, float y) {
    // The hit area reaches 15 pixels past each end of the bar but only spans the row's height.
    return x >= box.slider.x0 - 15 && x <= box.slider.x1 + 15 && y >= box.row.y0 && y < box.row.y1;
}

void slide_to(MenuItem* item, const MenuItemBox& box, float x) {
    float span = box.slider.x1 - box.slider.x0;
    // A bar of zero width is ignored; otherwise the pointer's fraction along the bar sets the
    // value.
    if (span <= 0) return;
    set_number(item, menu_slider_value(item->number, (x - box.slider.x0) / span));
}
}  // namespace

void menu_hover(int x, int y, int width, int height) {
    MenuPage* p = menu_current();
    if (!p) return;
    menu_layout(p, g_menu.page, width, height, &g_layout);
    int i = menu_item_at(g_layout, p->count, (float)x, (float)y);
    // Outside every row the selection stays where it was.
    if (i >= 0) move_selection(p, i);
}

void menu_click(int x, int y, int width, int height) {
    MenuPage* p = menu_current();
    if (!p) return;
    // The page's key hook is offered menu_key_other first; returning true swallows the click.
    if (p->key && p->key(MenuKeyEvent{menu_key_other})) return;
    menu_layout(p, g_menu.page, width, height, &g_layout);
    int i = menu_item_at(g_layout, p->count, (float)x, (float)y);
    if (i < 0) return;
    g_menu.selected = i;
    MenuItem* item = &p->items[i];
    // On a number row only a click on the bar changes the value; elsewhere it just selects the
    // row.
    if (item->kind == item_number) {
        if (slider_hit(g_layout.items[i], (float)x, (float)y)) slide_to(item, g_layout.items[i], (float)x);
        return;
    }
    activate(item);
}

void menu_drag(int x, int, int width, int height) {
    MenuPage* p = menu_current();
    if (!p || p->count == 0) return;
    menu_layout(p, g_menu.page, width, height, &g_layout);
    // Drags act on the selected item, not on the row under the pointer, and ignore the pointer's
    // height.
    int i = std::clamp(g_menu.selected, 0, p->count - 1);
    MenuItem* item = &p->items[i];
    // The bar keeps the pointer once it took it, whatever the height.
    const MenuItemBox& box = g_layout.items[i];
    if (item->kind == item_number && x >= box.slider.x0 - 15 && x <= box.slider.x1 + 15)
        slide_to(item, box, (float)x);
}

void menu_layout(const MenuPage* page, int id, int width, int height, MenuLayout* out) {
    *out = MenuLayout{};
    int rows[menu_max_items];
    int next = 0, left = 0, right = 0;
    bool columns = false;
    // Full-width items take the next row; a run of left and right items fills two columns from the
    // same row, and the next full item goes below the longer one: full, left, left, right, full
    // gives rows 0, 1, 2, 1, 3.
    for (int i = 0; i < page->count; i++) {
        MenuColumn c = page->items[i].column;
        if (c == column_full) {
            if (columns) next = std::max(left, right);
            columns = false;
            rows[i] = next++;
        } else {
            if (!columns) left = right = next;
            columns = true;
            rows[i] = c == column_left ? left++ : right++;
        }
    }
    // At least one row, so the row height below never divides by zero.
    int row_count = std::max(columns ? std::max(left, right) : next, 1);
    float w = (float)width, h = (float)height;
    bool main = id == menu_page_main;
    float top = h * 0.04f;
    float bottom = main ? h * 0.88f : h * 0.97f;
    if (main) {
        // The main page's title image is four times as wide as high, at most a fifth of the width
        // or a quarter of the height; other pages get a text title of h/18, kept between 12 and
        // 48.
        float ih = std::min(w * 0.2f, h * 0.24f), iw = ih * 4;
        out->title_image = MenuRect{(w - iw) / 2, top, (w + iw) / 2, top + ih};
        top += ih + h * 0.04f;
    } else {
        out->title_size = std::clamp(h / 18, 12.0f, 48.0f);
        out->title_y = top;
        top += out->title_size * 1.6f;
    }
    // Rows share the space left, capped at h/13 on the main page and h/17 elsewhere; the main page
    // centres its rows in the leftover height.
    float row = std::min((bottom - top) / row_count, main ? h / 13 : h / 17);
    out->row_height = row;
    out->text_size = row * 0.78f;
    if (main) top += std::max(0.0f, (bottom - top - row * row_count) / 2);
    // Pages are as wide as fits 56 rows of text, at most nearly the window.
    float content = std::min(w * 0.94f, std::max(row * 56, w * 0.6f));
    if (main) content = std::min(content, std::max(row * 18, w * 0.4f));
    float x0 = (w - content) / 2, half = content / 2;
    for (int i = 0; i < page->count; i++) {
        const MenuItem& item = page->items[i];
        MenuItemBox& box = out->items[i];
        float y0 = top + rows[i] * row;
        float a = x0, b = x0 + content;
        // Half-width columns leave a gap of one row height between them.
        if (item.column == column_left) b = x0 + half - row * 0.5f;
        if (item.column == column_right) a = x0 + half + row * 0.5f;
        box.row = MenuRect{a, y0, b, y0 + row};
        // Values start halfway along a full-width row, 48% along a half-width one; a number's bar
        // takes 55% of the rest and 28% of the row height, centred.
        box.value_x = a + (b - a) * (item.column == column_full ? 0.5f : 0.48f);
        if (item.kind == item_number) {
            float bar = (b - box.value_x) * 0.55f;
            float mid = y0 + row / 2;
            box.slider = MenuRect{box.value_x, mid - row * 0.14f, box.value_x + bar, mid + row * 0.14f};
        }
    }
}

int menu_item_at(const MenuLayout& layout, int count, float x, float y) {
    // The first row containing the point, or -1 when none does.
    for (int i = 0; i < count; i++)
        if (layout.items[i].row.contains(x, y)) return i;
    return -1;
}

void menu_draw(int width, int height) {
    MenuPage* p = menu_current();
    if (!p) return;
    MenuLayout& l = g_layout;
    menu_layout(p, g_menu.page, width, height, &l);
    bool main = g_menu.page == menu_page_main;
    // Dims everything behind the menu.
    draw2d_rect(0, 0, (float)width, (float)height, Rgba{0, 0, 0, 0.68f});
    if (main && g_menu_hooks.title_texture)
        draw2d_image(g_menu_hooks.title_texture, l.title_image.x0, l.title_image.y0, l.title_image.x1,
                     l.title_image.y1, Rgba{1, 1, 1, 1});
    if (!main && p->title[0])
        text_draw_centred(font_text, p->title, 0, (float)width, l.title_y, l.title_size, Rgba{1, 0.85f, 0.3f, 1});
    float size = l.text_size, pad = l.row_height * 0.3f;
    const Rgba label_colour{1, 1, 1, 1}, value_colour{0.6f, 0.9f, 1, 1}, lit{1, 0.9f, 0.2f, 1};
    for (int i = 0; i < p->count; i++) {
        const MenuItem& item = p->items[i];
        const MenuItemBox& box = l.items[i];
        bool selected = i == g_menu.selected;
        float ty = box.row.y0 + (l.row_height - size) / 2;
        if (selected) draw2d_rect(box.row.x0, box.row.y0, box.row.x1, box.row.y1, Rgba{1, 1, 1, 0.16f});
        const char* label = item.label;
        // Items added without a label, such as bindings, show their setting's caption.
        if (!label) {
            if (item.choice) label = item.choice->caption;
            else if (item.number) label = item.number->caption;
            else if (item.text) label = item.text->caption;
            else if (item.binding) label = item.binding->caption;
        }
        if (!label) label = "";
        Rgba colour = selected ? lit : label_colour;
        // Main-page actions are centred; every other label starts one padding in from the row's
        // left edge.
        if (main && item.kind == item_action)
            text_draw_centred(font_text, label, box.row.x0, box.row.x1, ty, size, colour);
        else
            text_draw_shadowed(font_text, label, box.row.x0 + pad, ty, size, colour);
        char value[600] = "";
        float vx = box.value_x;
        switch (item.kind) {
        case item_action: break;
        case item_choice: snprintf(value, sizeof value, "%s", menu_choice_entry(&item, menu_choice_index(&item))); break;
        case item_number: {
            const MenuRect& s = box.slider;
            const NumberSetting* n = item.number;
            // The fill fraction is zero when the range is empty and is not clamped.
            float f = n->maximum > n->minimum ? (float)((n->value - n->minimum) / (n->maximum - n->minimum)) : 0;
            draw2d_rect(s.x0, s.y0, s.x1, s.y1, Rgba{0.3f, 0.35f, 0.4f, 0.9f});
            draw2d_rect(s.x0, s.y0, s.x0 + (s.x1 - s.x0) * f, s.y1, selected ? lit : value_colour);
            menu_number_text(n->value, value, sizeof value);
            // A number's text is drawn after its bar instead of at the value column.
            vx = s.x1 + pad;
            break;
        }
        case item_text: {
            snprintf(value, sizeof value, "%s", item.text->text);
            if (selected) {
                char before[sizeof value];
                // The cursor sits at the width of the text before it: a thin bar in insert mode, a
                // half-size block in overwrite mode.
                snprintf(before, sizeof before, "%.*s", std::clamp(g_menu.cursor, 0, (int)strlen(value)), value);
                float cx = vx + text_width(font_text, before, size);
                float cw = g_menu.insert ? size * 0.12f : size * 0.5f;
                draw2d_rect(cx, ty, cx + cw, ty + size, Rgba{1, 1, 1, 0.7f});
            }
            break;
        }
        case item_binding: {
            const Binding* b = item.binding;
            // The axis name is preferred; a binding with neither name shows no value.
            if (b->axis_name) snprintf(value, sizeof value, "%s", b->axis_name);
            else if (b->control_name) snprintf(value, sizeof value, "%s", b->control_name);
            break;
        }
        }
        // The note hook writes after two spaces into the rest of the buffer, only when at least
        // one byte beyond them is left.
        if (item.note) {
            size_t n = strlen(value);
            if (n + 2 < sizeof value) {
                value[n] = ' ';
                value[n + 1] = ' ';
                item.note(&item, value + n + 2, (int)(sizeof value - n - 2));
            }
        }
        if (value[0]) text_draw_shadowed(font_text, value, vx, ty, size, selected ? lit : value_colour);
    }
    // The page's own draw hook runs last, over the items.
    if (p->draw) p->draw(p, width, height);
}
