"""The Windows program under Wine: the program over ADO, which finds no Jet
provider there, and the window's own facts (frame, place, keyboard, cursor,
columns, context menu)."""

import os
import sys
import subprocess
import unittest
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_harness import Desktop, Program, chosen_build, main_or_skip  # noqa: E402

TAB_ORDER = ["search", "b_search", "b_add", "list", "content", "title", "link", "b_modify", "b_clear", "b_delete"]
CONNECT_FAILED = "数据库连接失败！该软件已不可使用！"
SCREENSHOTS = os.environ.get("NORVANE_SCREENSHOTS", os.path.join(os.environ.get("NORVANE_BIN", "/tmp"), "screenshots"))

desktop = None


def setUpModule():
    global desktop
    build, loader = chosen_build()
    desktop = Desktop()
    desktop.start()
    desktop.build, desktop.loader = build, loader


def tearDownModule():
    if desktop:
        desktop.stop()


WINDOWS_DLLS = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                "oleaut32.dll", "shell32.dll", "user32.dll"}


class ShippedProgramTest(unittest.TestCase):
    """The program as shipped: i686, GUI subsystem, only Windows' own DLLs."""

    def test_executable_is_a_static_32_bit_gui_program(self):
        exe = os.path.join(os.environ["NORVANE_WINDOWS_BUILD"], "app", "norvane.exe")
        if not os.path.exists(exe):
            self.fail("no shipped program at " + exe)
        dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True,
                              check=True, timeout=60).stdout
        self.assertRegex(dump, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(dump, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertTrue(dlls)
        self.assertLessEqual(dlls, WINDOWS_DLLS)


class AdoProgramTest(unittest.TestCase):
    """No Jet provider under Wine: the store is unavailable, the window works."""

    def setUp(self):
        self.p = Program(desktop, desktop.build, desktop.loader)
        self.addCleanup(self.p.stop)

    def start_past_failed_connection(self):
        shown = self.p.message(30000)
        self.assertEqual(shown, ("提示", CONNECT_FAILED, "information", "1", "ownerless", "modal"))
        # Shown before the window is.
        self.assertEqual(self.p("alive"), ["no"])
        with self.assertRaises(AssertionError):
            self.p("attach", 300)
        self.p("dismiss")
        self.p("attach", 20000)
        self.p("foreground")

    def test_connection_failure_then_every_command_fails_in_its_own_words(self):
        self.start_past_failed_connection()
        self.assertEqual(self.p.rows(), [])
        cases = [
            ("b_search", "未搜索到结果！", "information"),
            ("b_add", "添加失败！未知错误！", "error"),
            ("b_modify", "未选中任何记录，修改失败！", "error"),
            ("b_delete", "未选中任何内容，删除失败！", "error"),
        ]
        for button, text, icon in cases:
            with self.subTest(button=button):
                self.p("press", button)
                self.p.expect_message(self, text, icon)
                self.assertEqual(self.p.rows(), [])
        # Add escaped the content in the box although it failed.
        self.p("set", "content", "it's")
        self.p("press", "b_add")
        self.p.expect_message(self, "添加失败！未知错误！", "error")
        self.assertEqual(self.p("get", "content"), ["it‘s"])

    def test_closing_after_failed_start_shows_nothing_and_ends_the_process(self):
        self.start_past_failed_connection()
        self.p("close")
        self.p.expect_no_message(self, 1500)
        self.assertEqual(self.p.wait_exit(30), 0)

    def test_window_frame_place_and_columns(self):
        self.start_past_failed_connection()
        left, top, width, height, screen_w, screen_h, maximise, frame, minimise, sysmenu = self.p("geometry")
        self.assertEqual((int(width), int(height)), (906, 480))
        # Centred from the designed 515 pixels, then shortened in place.
        self.assertEqual(int(left), (int(screen_w) - 906) // 2)
        self.assertEqual(int(top), (int(screen_h) - 515) // 2)
        self.assertEqual((maximise, frame, minimise, sysmenu), ("nomax", "fixed", "min", "sysmenu"))
        self.assertEqual(self.p("columns"), ["0", "388", "0", "0"])
        texts = {name: self.p("get", name)[0] for name in
                 ["search", "b_search", "b_add", "b_modify", "b_delete", "b_clear", "title", "link", "content",
                  "label2", "label1"]}
        self.assertEqual(texts, {"search": "", "b_search": "搜索", "b_add": "添加", "b_modify": "修改",
                                 "b_delete": "删除", "b_clear": "清空", "title": "标题", "link": "资料链接",
                                 "content": "知识点内容", "label2": "资料来源：", "label1": ""})

    def test_tab_order_wraps_both_ways(self):
        self.start_past_failed_connection()
        self.assertEqual(self.p("focused"), ["search"])
        seen = []
        for _ in TAB_ORDER:
            self.p("key", "tab")
            seen.append(self.p("focused")[0])
        self.assertEqual(seen, TAB_ORDER[1:] + TAB_ORDER[:1])
        backwards = []
        for _ in TAB_ORDER:
            self.p("key", "tab", "shift")
            backwards.append(self.p("focused")[0])
        self.assertEqual(backwards, list(reversed(TAB_ORDER)))
        # The placeholders went as their boxes got the focus; no tab was typed.
        self.assertEqual([self.p("get", n)[0] for n in ("title", "link", "content")], ["", "", ""])

    def test_enter_presses_no_button_and_breaks_lines_only_in_the_content_box(self):
        self.start_past_failed_connection()
        for _ in range(2):  # to 添加
            self.p("key", "tab")
        self.assertEqual(self.p("focused"), ["b_add"])
        self.p("key", "enter")
        self.p.expect_no_message(self)
        self.assertEqual(self.p("focused"), ["b_add"])
        self.p("click", "search", 20, 10)
        self.p("key", "a")
        self.p("key", "enter")
        self.p.expect_no_message(self)
        self.assertEqual(self.p("get", "search"), ["a"])
        self.p("click", "content", 20, 10)  # empties the placeholder
        self.p("key", "a")
        self.p("key", "enter")
        self.p("key", "b")
        self.assertEqual(self.p("get", "content"), ["a\r\nb"])
        self.assertEqual(self.p("focused"), ["content"])

    def test_reactivation_gives_the_focus_back_and_raises_got_focus(self):
        self.start_past_failed_connection()
        self.p("click", "title", 20, 10)  # the placeholder goes
        self.assertEqual(self.p("get", "title"), [""])
        self.p("set", "title", "标题")  # the placeholder's text again
        self.p("deactivate")
        self.assertEqual(self.p("focused"), ["title"])
        # GotFocus ran again and emptied the box once more.
        self.assertEqual(self.p("get", "title"), [""])

    def test_escape_closes_from_any_control(self):
        for control in ("list", "content", "b_clear"):
            with self.subTest(control=control):
                if control != "list":
                    self.p = Program(desktop, desktop.build, desktop.loader)
                    self.addCleanup(self.p.stop)
                self.start_past_failed_connection()
                if control == "list":
                    self.p("click", "list", 100, 300)
                elif control == "content":
                    self.p("click", "content", 20, 10)
                else:
                    for _ in range(8):
                        self.p("key", "tab")
                self.assertEqual(self.p("focused"), [control])
                self.p("key", "esc")
                self.assertEqual(self.p.wait_exit(30), 0)

    def test_hand_cursor_over_the_whole_link_label_only(self):
        self.start_past_failed_connection()

        # The program sets the cursor when it handles the mouse move, a
        # moment after the driver moved it: read until the cursor leaves the
        # one it had (or, at first, until it stays put), within a time bound.
        def cursor_at(control, x, y, leaving=()):
            self.p("move", control, x, y)
            seen = []
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                seen.append(self.p("cursor")[0])
                if leaving and seen[-1] not in leaving:
                    break
                if not leaving and len(seen) >= 3 and len(set(seen[-3:])) == 1:
                    break
                time.sleep(0.1)
            return seen[-1]

        # Cursors of another process can only be told apart, not named:
        # the link label's is the same over its whole (empty) area and
        # differs from the arrow and the I-beam of the other controls.
        # Under Wine the arrow has been seen with different handles over two
        # controls, so the other controls' cursors are only checked not to be
        # the hand.
        arrow = cursor_at("b_add", 5, 5)
        hand = {cursor_at("label1", x, y, leaving={arrow}) for x, y in ((2, 2), (200, 12), (413, 21))}
        self.assertEqual(len(hand), 1)
        self.assertNotIn(arrow, hand)
        plain_label = cursor_at("label2", 5, 5)
        self.assertNotIn(plain_label, hand)
        ibeam = cursor_at("title", 20, 10, leaving={plain_label})
        self.assertNotIn(ibeam, hand)
        self.assertNotEqual(plain_label, ibeam)

    def test_context_menu_opens_at_the_mouse_and_delete_needs_a_selection(self):
        self.start_past_failed_connection()
        self.p("rclick", "list", 120, 200)
        mouse_x, mouse_y = (int(v) for v in self.p("mouse"))
        left, top, right, bottom = (int(v) for v in self.p("menu"))
        self.assertEqual((left, top), (mouse_x, mouse_y))
        self.p("screen-click", left + 10, top + (bottom - top) // 2)
        self.p.expect_message(self, "未选中任何内容，删除失败！", "error")

    def test_screenshot_of_the_empty_window(self):
        self.start_past_failed_connection()
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, "win32-empty.png")
        desktop.screenshot(path)
        left, top, width, height = (int(v) for v in self.p("geometry")[:4])
        # The window is there, light on the black root window.
        self.assertGreater(Desktop.mean_brightness(path, left, top, width, height), 0.7)
        self.assertLess(Desktop.mean_brightness(path, 0, 0, 100, 100), 0.1)


class FormCheckTest(unittest.TestCase):
    """The window's own process: what it hands the default window procedure."""

    def test_form_checks(self):
        exe = os.path.join(desktop.build, "ui", "win32", "norvane_form_check.exe")
        self.assertTrue(os.path.exists(exe), "not built: " + exe)
        run = subprocess.run([desktop.loader, exe], env=desktop.env, capture_output=True, text=True, timeout=120)
        print(run.stdout, end="")
        self.assertNotIn("FAILED", run.stdout)
        self.assertIn("ok", run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    main_or_skip("NORVANE_WINDOWS_BUILD")
