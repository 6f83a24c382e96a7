import type { ScreenLocales, WithPlurals } from "../../i18n/resources";

const zh = {
  dropTitle: "把文件或文件夹拖到这里",
  dropHint: "也可以点下面的按钮选择文件",
  pickFiles: "选择文件",
  pickFolders: "选择文件夹",
  dropToastTitle: "请用按钮添加要粉碎的文件",
  dropToastText: "拖进来的文件拿不到完整路径，请点“选择文件”或“选择文件夹”把它们加入列表。",
  queueTitle: "待粉碎 {{count, number}} 项",
  clear: "清空",
  start: "开始粉碎",
  working: "粉碎中…",
  remove: "移除",
  confirmTitle: "确认粉碎这些文件？",
  confirmText: "即将粉碎 {{count, number}} 项，覆写后无法通过任何工具恢复。",
  confirmWarning: "这是不可撤销的操作。请确认列表里的路径都是你确实要彻底销毁的文件。",
  summary: "完成：{{success, number}} 个成功，{{failed, number}} 个失败",
  deferredTitle: "有 {{count, number}} 个文件要等重启后才删除",
  deferredHint: "这些文件正被其他程序占用，当场删不掉。已经登记给系统：下次开机时会自动删除，你不需要再做任何操作。",
  runFailed: "粉碎过程出错",
};

type Texts = { [K in keyof typeof zh]: string };

const zhTW: Texts = {
  dropTitle: "把檔案或資料夾拖到這裡",
  dropHint: "也可以點下面的按鈕選擇檔案",
  pickFiles: "選擇檔案",
  pickFolders: "選擇資料夾",
  dropToastTitle: "請用按鈕加入要粉碎的檔案",
  dropToastText: "拖進來的檔案取得不到完整路徑，請點「選擇檔案」或「選擇資料夾」把它們加入清單。",
  queueTitle: "待粉碎 {{count, number}} 項",
  clear: "清空",
  start: "開始粉碎",
  working: "粉碎中…",
  remove: "移除",
  confirmTitle: "確認粉碎這些檔案？",
  confirmText: "即將粉碎 {{count, number}} 項，覆寫後無法透過任何工具復原。",
  confirmWarning: "這是無法復原的操作。請確認清單裡的路徑都是你確實要徹底銷毀的檔案。",
  summary: "完成：{{success, number}} 個成功，{{failed, number}} 個失敗",
  deferredTitle: "有 {{count, number}} 個檔案要等重新開機後才刪除",
  deferredHint: "這些檔案正被其他程式佔用，當下刪不掉。已經登記給系統：下次開機時會自動刪除，你不需要再做任何操作。",
  runFailed: "粉碎過程出錯",
};

const en: WithPlurals<Texts> = {
  dropTitle: "Drag files or folders here",
  dropHint: "Or use the buttons below to choose files",
  pickFiles: "Choose files",
  pickFolders: "Choose folders",
  dropToastTitle: "Please add files with the buttons",
  dropToastText: "Dragged files arrive without their full path. Use “Choose files” or “Choose folders” to add them to the list.",
  queueTitle_one: "{{count, number}} item to shred",
  queueTitle_other: "{{count, number}} items to shred",
  clear: "Clear",
  start: "Start shredding",
  working: "Shredding…",
  remove: "Remove",
  confirmTitle: "Shred these files?",
  confirmText_one: "{{count, number}} item will be shredded. Once overwritten, no tool can recover it.",
  confirmText_other: "{{count, number}} items will be shredded. Once overwritten, no tool can recover them.",
  confirmWarning: "This cannot be undone. Make sure every path in the list is a file you really want to destroy for good.",
  summary: "Done: {{success, number}} succeeded, {{failed, number}} failed",
  deferredTitle_one: "{{count, number}} file will be deleted after a restart",
  deferredTitle_other: "{{count, number}} files will be deleted after a restart",
  deferredHint: "These files are in use by other programs and could not be deleted now. They are registered with the system and will be deleted automatically at the next start; you need to do nothing more.",
  runFailed: "Shredding failed",
};

const ja: Texts = {
  dropTitle: "ファイルやフォルダーをここにドラッグ",
  dropHint: "下のボタンからファイルを選ぶこともできます",
  pickFiles: "ファイルを選択",
  pickFolders: "フォルダーを選択",
  dropToastTitle: "ボタンからファイルを追加してください",
  dropToastText: "ドラッグしたファイルは完全なパスを取得できません。「ファイルを選択」または「フォルダーを選択」で一覧に追加してください。",
  queueTitle: "シュレッド待ち {{count, number}} 項目",
  clear: "クリア",
  start: "シュレッド開始",
  working: "シュレッド中…",
  remove: "削除",
  confirmTitle: "これらのファイルをシュレッドしますか？",
  confirmText: "{{count, number}} 項目をシュレッドします。上書き後はどのツールでも復元できません。",
  confirmWarning: "この操作は元に戻せません。一覧のパスがすべて完全に消去してよいファイルであることを確認してください。",
  summary: "完了：成功 {{success, number}} 個、失敗 {{failed, number}} 個",
  deferredTitle: "{{count, number}} 個のファイルは再起動後に削除されます",
  deferredHint: "これらのファイルはほかのプログラムが使用中のため、すぐには削除できませんでした。システムに登録済みで、次回起動時に自動で削除されます。追加の操作は不要です。",
  runFailed: "シュレッド中にエラーが発生しました",
};

const locales: ScreenLocales = {
  zh: { modules: { shred: zh } },
  "zh-TW": { modules: { shred: zhTW } },
  en: { modules: { shred: en } },
  ja: { modules: { shred: ja } },
};

export default locales;
