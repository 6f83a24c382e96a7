#include "migration/builtin_folders.h"

#include <string>

#include "platform/known_folders.h"
#include "platform/text.h"

namespace marsolin::migration {

std::span<const BuiltinFolder> builtin_folders() {
  static const std::vector<BuiltinFolder> table = {
      {"wechat", "微信", "%USERPROFILE%\\Documents\\WeChat Files", {"WeChat.exe"}},
      {"wechat4", "微信（4.x）", "%USERPROFILE%\\Documents\\xwechat_files", {"Weixin.exe"}},
      {"wecom", "企业微信", "%USERPROFILE%\\Documents\\WXWork", {"WXWork.exe"}},
      {"qq", "QQ", "%USERPROFILE%\\Documents\\Tencent Files", {"QQ.exe", "QQNT.exe"}},
      {"dingtalk", "钉钉", "%USERPROFILE%\\Documents\\DingTalk", {"DingTalk.exe"}},
      {"feishu", "飞书", "%USERPROFILE%\\Documents\\Feishu", {"Feishu.exe", "Lark.exe"}},
      {"telegram", "Telegram 数据", "%APPDATA%\\Telegram Desktop", {"Telegram.exe"}},
      {"desktop", "桌面", "%USERPROFILE%\\Desktop", {}},
      {"documents", "文档", "%USERPROFILE%\\Documents", {}},
      {"downloads", "下载", "%USERPROFILE%\\Downloads", {}},
      {"pictures", "图片", "%USERPROFILE%\\Pictures", {}},
      {"videos", "视频", "%USERPROFILE%\\Videos", {}},
      {"vscode_extensions", "VS Code 扩展", "%USERPROFILE%\\.vscode\\extensions", {"Code.exe"}},
      {"vscode_user_data", "VS Code 用户数据", "%APPDATA%\\Code\\User", {"Code.exe"}},
      {"cursor_data", "Cursor 用户数据", "%APPDATA%\\Cursor", {"Cursor.exe"}},
      {"cursor_extensions", "Cursor 扩展", "%USERPROFILE%\\.cursor\\extensions", {"Cursor.exe"}},
      {"npm_cache", "npm 缓存", "%LOCALAPPDATA%\\npm-cache", {"node.exe"}},
      {"yarn_cache", "Yarn 缓存", "%LOCALAPPDATA%\\Yarn\\Cache", {"node.exe", "yarn.exe"}},
      {"gradle_cache", "Gradle 缓存", "%USERPROFILE%\\.gradle", {"java.exe", "gradle.exe"}},
      {"maven_repo", "Maven 本地仓库", "%USERPROFILE%\\.m2\\repository", {"java.exe", "mvn.exe"}},
      {"cargo_home", "Cargo 包缓存", "%USERPROFILE%\\.cargo", {"cargo.exe", "rustc.exe"}},
      {"pip_cache", "pip 缓存", "%LOCALAPPDATA%\\pip\\Cache", {"python.exe", "pip.exe"}},
      {"uv_cache", "uv 缓存", "%LOCALAPPDATA%\\uv\\cache", {"uv.exe", "python.exe"}},
      {"nuget_packages", "NuGet 包缓存", "%USERPROFILE%\\.nuget\\packages", {"dotnet.exe", "nuget.exe", "devenv.exe"}},
      {"docker_data", "Docker 配置", "%USERPROFILE%\\.docker", {"Docker Desktop.exe"}},
      {"chrome_cache", "Chrome 缓存", "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\Default\\Cache", {"chrome.exe"}},
      {"edge_cache", "Edge 缓存", "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\Default\\Cache", {"msedge.exe"}},
      {"claude_code", "Claude Code 数据", "%USERPROFILE%\\.claude", {"node.exe", "claude.exe"}},
      {"codex_data", "Codex 数据", "%USERPROFILE%\\.codex", {"node.exe", "codex.exe"}},
      {"gemini_cli", "Gemini CLI 数据", "%USERPROFILE%\\.gemini", {"node.exe"}},
      {"dsh_data", "DeepSeek Harness 数据", "%USERPROFILE%\\.dsh", {"dsh.exe", "dsh-desktop.exe"}},
      {"dsh_desktop", "DeepSeek Harness 应用数据", "%APPDATA%\\@deepseek-ai\\dsh-desktop", {"dsh-desktop.exe"}},
      {"kimi_code", "Kimi Code 数据", "%USERPROFILE%\\.kimi-code", {"kimi-desktop.exe", "kimi-code.exe"}},
      {"kimi_desktop", "Kimi 桌面版数据", "%APPDATA%\\kimi-desktop", {"kimi-desktop.exe"}},
      {"opencode_data", "opencode 数据", "%APPDATA%\\ai.opencode.desktop", {"opencode.exe"}},
      {"chatgpt_desktop", "ChatGPT 桌面版", "%LOCALAPPDATA%\\OpenAI", {"ChatGPT.exe"}},
      {"yuanbao", "腾讯元宝数据", "%LOCALAPPDATA%\\com.tencent.yuanbao", {"Yuanbao.exe"}},
      {"zcode", "ZCode 数据", "%APPDATA%\\ZCode", {"ZCode.exe"}},
      {"cherry_studio", "Cherry Studio 数据", "%APPDATA%\\CherryStudio", {"Cherry Studio.exe"}},
      {"chatbox", "Chatbox 数据", "%APPDATA%\\Chatbox", {"Chatbox.exe"}},
      {"jan_data", "Jan 数据", "%USERPROFILE%\\jan", {"Jan.exe"}},
      {"anythingllm", "AnythingLLM 数据", "%APPDATA%\\anythingllm-desktop\\storage", {"AnythingLLM.exe"}},
      {"dify_data", "Dify 数据", "%USERPROFILE%\\.dify", {}},
      {"workbuddy", "WorkBuddy 数据", "%USERPROFILE%\\.workbuddy", {"WorkBuddy.exe"}},
      {"lmstudio_models", "LM Studio 模型", "%USERPROFILE%\\.lmstudio", {"LM Studio.exe"}},
      {"lmstudio_cache", "LM Studio 缓存", "%USERPROFILE%\\.cache\\lm-studio", {"LM Studio.exe"}},
      {"huggingface_cache", "HuggingFace 模型缓存", "%USERPROFILE%\\.cache\\huggingface\\hub", {}},
      {"modelscope_cache", "ModelScope 模型缓存", "%USERPROFILE%\\.cache\\modelscope\\hub", {}},
      {"ollama_data", "Ollama 模型", "%USERPROFILE%\\.ollama", {"ollama.exe"}},
      {"comfyui_data", "ComfyUI 数据", "%USERPROFILE%\\.comfyui", {"python.exe"}},
      {"adobe_appdata", "Adobe 用户数据", "%APPDATA%\\Adobe", {"Photoshop.exe", "Adobe Premiere Pro.exe"}},
      {"adobe_localdata", "Adobe 本地数据", "%LOCALAPPDATA%\\Adobe", {"Photoshop.exe", "Adobe Premiere Pro.exe"}},
      {"jianying_appdata", "剪映用户数据", "%APPDATA%\\JianyingPro", {"JianyingPro.exe"}},
      {"jianying_localdata", "剪映本地数据", "%LOCALAPPDATA%\\JianyingPro", {"JianyingPro.exe"}},
  };
  return table;
}

std::optional<std::filesystem::path> expand_folder_placeholders(std::string_view path_template) {
  struct Placeholder {
    std::string_view text;
    const wchar_t* variable;
  };
  static constexpr Placeholder placeholders[] = {
      {"%APPDATA%", L"APPDATA"},
      {"%LOCALAPPDATA%", L"LOCALAPPDATA"},
      {"%USERPROFILE%", L"USERPROFILE"},
  };
  std::string text(path_template);
  for (const auto& p : placeholders) {
    if (text.find(p.text) == std::string::npos) continue;
    auto value = platform::environment_text(p.variable);
    if (!value) return std::nullopt;
    // A value may itself hold a later placeholder; the next step expands it.
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(p.text); at != std::string::npos; at = text.find(p.text, from)) {
      out.append(text, from, at - from);
      out += *value;
      from = at + p.text.size();
    }
    out.append(text, from);
    text = std::move(out);
  }
  return std::filesystem::path(platform::to_wide(text));
}

}  // namespace marsolin::migration
