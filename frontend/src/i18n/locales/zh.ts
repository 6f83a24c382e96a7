// Simplified Chinese: the default and fallback language; every other
// language holds exactly these keys.
const zh = {
  common: {
    confirm: "确认",
    cancel: "取消",
    close: "关闭",
    selectAll: "全选",
    clearSelection: "清空选择",
    selectedCount: "已勾选 {{count, number}} 个",
    deleteSelectedSize: "删除选中（{{size}}）",
    deleteSelectedCount: "删除选中（{{count, number}}）",
    /** Two parts of a subtitle, as "3 个文件，1.00 MB". */
    joinPair: "{{first}}，{{second}}",
    recycleOutcome: {
      recycled: "已移进回收站（{{count}} 个）",
      stayed: "留在原处，没有删除（{{count}} 个）",
    },
    incomplete: {
      title: "未立即完成明细",
      subtitle: "共 {{count, number}} 个文件未立即完成",
      colPath: "文件路径",
      colResult: "处理结果",
    },
    empty: {
      title: "暂无数据",
      description: "开始扫描后，这里会展示可处理的结果。",
    },
    adminPerformanceTitle: "以管理员身份运行可大幅加速",
    adminRequiredTitle: "需要管理员权限",
    adminRelaunch: "以管理员权限重新启动",
    adminRequesting: "正在请求管理员权限…",
    drive: {
      label: "选择磁盘",
      free: "可用 {{size}}",
      total: "总计 {{size}}",
      system: "系统盘",
      notNtfs: "非 NTFS",
      defaultSystem: "默认系统盘",
    },
    failure: {
      NotFound: { short: "文件不存在", long: "该文件可能已被其他程序删除" },
      PermissionDenied: { short: "权限不足", long: "需要管理员权限才能删除此文件" },
      FileLocked: { short: "文件被系统占用", long: "文件正在被系统或其他程序使用，将在重启后删除" },
      SystemProtected: { short: "系统保护文件", long: "这是系统关键文件，删除可能导致系统不稳定" },
      OutOfScope: { short: "不在清理范围内", long: "该文件不在安全清理范围内" },
      MarkedForReboot: { short: "已标记重启后删除", long: "文件已标记，将在下次重启时自动删除" },
      other: "删除失败",
      unknown: "未知错误",
    },
    risk: {
      safe: "安全",
      lowRisk: "低风险",
      mediumRisk: "中风险",
      highRisk: "高风险",
      criticalRisk: "极高风险",
      unknown: "未知",
    },
    progress: {
      seconds: "{{count}} 秒",
      minutesSeconds: "{{min}} 分 {{sec}} 秒",
      calculating: "计算中",
      itemsPerSecond: "{{count}} 个/秒",
      remaining: "预计剩余 {{time}}",
      almostDone: "即将完成",
    },
    moduleCard: {
      scan: "开始扫描",
      scanning: "扫描中...",
      rescan: "重新扫描",
      badge: { idle: "未扫描", scanning: "扫描中...", error: "出错", cleanable: "可清理 · {{size}} · {{count, number}} 个文件", clean: "已清理" },
    },
  },
  nav: {
    junkClean: "系统垃圾",
    bigFiles: "大文件清理",
    duplicates: "重复文件",
    unusedApps: "软件管理",
    shred: "文件粉碎",
    socialClean: "聊天空间清理",
    migration: "应用和数据迁移",
    leftovers: "卸载残留",
    aiToolCleanup: "AI 工具缓存",
    startup: "开机启动项",
    windowsAds: "广告组件",
    groups: { advanced: "更多" },
    allModules: "全部功能",
  },
  settings: {
    title: "设置",
    close: "关闭设置",
    resizeNav: "调整设置导航宽度",
    tabs: { general: "通用", guide: "功能说明", about: "关于" },
    general: {
      heading: "常规设置",
      theme: {
        title: "主题模式",
        desc: "选择应用的外观主题",
        light: "浅色模式",
        dark: "深色模式",
        system: "跟随系统",
      },
      language: {
        title: "语言",
        desc: "选择界面显示语言",
        zh: "简体中文",
        zhTW: "繁體中文",
        en: "English",
        ja: "日本語",
      },
      fontSize: {
        title: "字体大小",
        desc: "调整应用内文字大小",
        standard: "标准",
        medium: "适中",
        large: "较大",
        custom: "自定义",
        customTitle: "自定义字号",
        customRange: "范围 {{min}}-{{max}}px",
        customTooltip: "自定义字号，范围 {{min}}-{{max}}px",
      },
    },
    guide: {
      heading: "功能说明",
      items: {
        junkClean: {
          title: "系统垃圾",
          desc: "临时文件、浏览器缓存、日志、缩略图、Windows 更新缓存等，删掉后系统会自动重建，不影响使用。",
        },
        bigFiles: {
          title: "大文件清理",
          desc: "选择目标分区，扫描体积最大的文件。请检查路径和类型，避免删除系统文件或重要数据。",
        },
        duplicates: {
          title: "重复文件",
          desc: "内容完全相同的文件，按哈希比对。发现后只列出副本，绝不替你决定删哪个 —— 同名同内容的两份，用途可能完全不同。",
        },
        unusedApps: {
          title: "软件管理",
          desc: "列出装了但很久没打开的软件，按占用体积排序，方便你决定卸不卸。它只列清单，不会替你卸载。",
        },
        shred: {
          title: "文件粉碎",
          desc: "按标准算法覆写多次再删除，让文件无法被恢复工具找回。适合处理含隐私的文件，普通清理不需要用它。",
        },
        social: {
          title: "社交软件清理",
          desc: "识别主流社交软件缓存，并通过注册表读取自定义存储路径。聊天数据库自动锁定，传输文件需谨慎，图片视频缓存通常可以清理。",
        },
        appMigration: {
          title: "应用迁移",
          desc: "把装在 C 盘的软件整个搬到别的盘，原地留一个链接，双击图标照常打开。搬的是程序本体，不涉及你的文档。",
        },
        leftovers: {
          title: "残留&缓存",
          desc: "识别 AppData、ProgramData 等位置中已卸载软件的遗留目录，以及更新器囤积的旧版本文件。结果需要结合路径、大小和使用情况确认。",
        },
        aiTools: {
          title: "AI 工具清理",
          desc: "统计 WorkBuddy、Claude Code、Codex、DeepSeek 等客户端留下的缓存目录，按工具分组显示占用。只清理缓存，不碰会话历史、登录凭据和插件本体；删除不进回收站，工具运行中可能删不掉。",
        },
        startupApps: {
          title: "开机启动项",
          desc: "列出开机时自动运行的程序和计划任务。关掉不常用的能加快开机速度，不影响软件本身能不能用。",
        },
        windowsAds: {
          title: "广告组件",
          desc: "Windows 自带的推荐位、锁屏广告、开始菜单推荐等内容。关掉后界面干净一些，不腾出磁盘空间。",
        },
        contextMenu: {
          title: "右键菜单清理",
          desc: "查找指向不存在可执行文件的右键菜单项。HKLM 项目需要管理员权限，删除前会备份注册表。",
        },
      },
      disclaimer: { title: "免责声明", text: "" },
    },
    about: {
      appInfo: "应用信息",
      subtitle: "Windows 清理工具",
      version: "版本 {{version}}",
      unknown: "未知",
      portable: "便携版",
      installer: "安装版",
      systemInfo: "系统信息",
      loading: "正在获取系统信息...",
      failed: "无法获取系统信息",
      os: "操作系统",
      arch: "系统架构",
      cpu: "处理器",
      cores: "CPU 核心数",
      memory: "内存",
      memoryValue: "{{free}} 可用 / {{total}} 总计",
      computer: "计算机名",
      user: "当前用户",
      uptime: "系统运行时间",
      uptimeValue: "{{days}} 天 {{hours}} 小时 {{minutes}} 分钟",
    },
  },
  junkClean: {
    title: "系统垃圾",
  },
  modules: {
    placeholderTitle: "功能准备中",
    placeholderDesc: "这一页还在建设中，稍后版本会提供。",
  },
  ui: {
    splashSlogan: "Marsolin，让空间释放得干净利落",
    launchExpired: "本次启动已失效，请重新启动程序",
    titleBar: {
      settings: "设置",
      minimize: "最小化",
      maximize: "最大化",
      restore: "还原",
      close: "关闭",
    },
    backToTop: "回到顶部",
  },
  ai: {
    title: "AI 工具缓存",
  },
};

export default zh;

type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };
export type Resources = Shape<typeof zh>;
