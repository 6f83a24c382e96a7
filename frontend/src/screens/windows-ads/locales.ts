import type { ScreenLocales, WithPlurals } from "../../i18n/resources";

const zh = {
  loading: "正在检查…",
  summaryV2: "共 {{total}} 项，已关闭 {{disabled}} 项",
  refresh: "重新检查",
  disableAll: "全部关闭",
  allDone: "已全部关闭",
  colName: "广告位置",
  colStatus: "状态",
  colAction: "关闭",
  stateOff: "已关闭",
  stateOn: "还在显示",
  disable: "关闭这条广告",
  restore: "恢复显示",
  toggleFailed: "操作失败",
  bulkFailed: "批量操作失败",
  allDisabled: "已关闭 {{count}} 项广告",
  allClear: "Windows 自带的推广内容已经全部关闭，系统界面会清爽很多。",
};

type Texts = { [K in keyof typeof zh]: string };

const zhTW: Texts = {
  loading: "正在檢查…",
  summaryV2: "共 {{total}} 項，已關閉 {{disabled}} 項",
  refresh: "重新檢查",
  disableAll: "全部關閉",
  allDone: "已全部關閉",
  colName: "廣告位置",
  colStatus: "狀態",
  colAction: "關閉",
  stateOff: "已關閉",
  stateOn: "還在顯示",
  disable: "關閉這條廣告",
  restore: "恢復顯示",
  toggleFailed: "操作失敗",
  bulkFailed: "批次操作失敗",
  allDisabled: "已關閉 {{count}} 項廣告",
  allClear: "Windows 自帶的推廣內容已經全部關閉，系統介面會清爽很多。",
};

const en: WithPlurals<Texts> = {
  loading: "Checking…",
  summaryV2: "{{total}} items, {{disabled}} turned off",
  refresh: "Check again",
  disableAll: "Turn off all",
  allDone: "All off",
  colName: "Where",
  colStatus: "Status",
  colAction: "Turn off",
  stateOff: "Off",
  stateOn: "Still showing",
  disable: "Turn off this ad",
  restore: "Show again",
  toggleFailed: "Action failed",
  bulkFailed: "Bulk action failed",
  allDisabled_one: "Turned off {{count}} ad",
  allDisabled_other: "Turned off {{count}} ads",
  allClear: "All built-in Windows promotions are now off. The system will look noticeably cleaner.",
};

const ja: Texts = {
  loading: "確認中…",
  summaryV2: "全 {{total}} 項目、{{disabled}} 項目オフ",
  refresh: "再確認",
  disableAll: "すべてオフ",
  allDone: "すべてオフ済み",
  colName: "表示場所",
  colStatus: "状態",
  colAction: "オフ",
  stateOff: "オフ済み",
  stateOn: "表示中",
  disable: "この広告をオフ",
  restore: "表示に戻す",
  toggleFailed: "操作に失敗しました",
  bulkFailed: "一括操作に失敗しました",
  allDisabled: "{{count}} 件の広告をオフにしました",
  allClear: "Windows 標準の宣伝はすべてオフになりました。システムの見た目がすっきりします。",
};

const locales: ScreenLocales = {
  zh: { common: { ads: zh } },
  "zh-TW": { common: { ads: zhTW } },
  en: { common: { ads: en } },
  ja: { common: { ads: ja } },
};

export default locales;
