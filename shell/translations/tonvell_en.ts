<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>tonvell</name>
    <message>
        <source>Tonvell 已在运行</source>
        <translation>Tonvell is already running</translation>
    </message>
    <message>
        <source>用法：tonvell [--toggle | --open | --close | --mute | --unmute]</source>
        <translation>Usage: tonvell [--toggle | --open | --close | --mute | --unmute]</translation>
    </message>
    <message>
        <source>Tonvell 没有在运行</source>
        <translation>Tonvell is not running</translation>
    </message>
    <message>
        <source>Tonvell 需要图形桌面会话</source>
        <translation>Tonvell needs a graphical desktop session</translation>
    </message>
    <message>
        <source>一次只能给一个命令：%1</source>
        <translation>one command at a time: %1</translation>
    </message>
    <message>
        <source>未知的选项：%1</source>
        <translation>unknown option: %1</translation>
    </message>
</context>
<context>
    <name>tonvell::FailureReason</name>
    <message>
        <source>没有声音服务器应答</source>
        <translation>no sound server answers</translation>
    </message>
    <message>
        <source>声音服务器已断开</source>
        <translation>the sound server went away</translation>
    </message>
    <message>
        <source>声音服务器结束了音频流</source>
        <translation>the sound server ended the stream</translation>
    </message>
    <message>
        <source>未指明的错误</source>
        <translation>unspecified error</translation>
    </message>
    <message>
        <source>没有这个编号的设备</source>
        <translation>no device of that number</translation>
    </message>
    <message>
        <source>设备无法启用</source>
        <translation>the device cannot be enabled</translation>
    </message>
    <message>
        <source>设备已被占用</source>
        <translation>the device is in use</translation>
    </message>
    <message>
        <source>设备句柄无效</source>
        <translation>invalid device handle</translation>
    </message>
    <message>
        <source>没有可用的设备</source>
        <translation>no device available</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>不支持此功能</source>
        <translation>not supported</translation>
    </message>
    <message>
        <source>错误代码超出范围</source>
        <translation>error code out of range</translation>
    </message>
    <message>
        <source>标志无效</source>
        <translation>invalid flag</translation>
    </message>
    <message>
        <source>参数无效</source>
        <translation>invalid argument</translation>
    </message>
    <message>
        <source>设备正忙，等待超时</source>
        <translation>the device stayed busy</translation>
    </message>
    <message>
        <source>不支持的声音格式</source>
        <translation>unsupported sound format</translation>
    </message>
    <message>
        <source>仍在放音</source>
        <translation>still playing</translation>
    </message>
    <message>
        <source>缓冲区未准备好</source>
        <translation>buffer not prepared</translation>
    </message>
    <message>
        <source>设备是同步的</source>
        <translation>the device is synchronous</translation>
    </message>
    <message>
        <source>拒绝访问</source>
        <translation>access denied</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>连接已中断</source>
        <translation>connection lost</translation>
    </message>
    <message>
        <source>没有这个设备</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>设备已被移除</source>
        <translation>the device was removed</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>not supported</translation>
    </message>
    <message>
        <source>状态错误</source>
        <translation>bad state</translation>
    </message>
    <message>
        <source>内部错误</source>
        <translation>internal error</translation>
    </message>
    <message>
        <source>协议错误</source>
        <translation>protocol error</translation>
    </message>
    <message>
        <source>设备正被其他程序使用</source>
        <translation>the device is used by another program</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>输入输出错误</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>资源暂时不可用</source>
        <translation>resource temporarily unavailable</translation>
    </message>
    <message>
        <source>声音服务器在 %1 毫秒内没有应答</source>
        <translation>the sound server did not answer within %1 ms</translation>
    </message>
    <message>
        <source>设备在 %1 毫秒内没有应答</source>
        <translation>the device did not answer within %1 ms</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>录音会录下本程序自己的放音</source>
        <translation>the input would record our own output</translation>
    </message>
    <message>
        <source>声卡已被移除</source>
        <translation>the sound card is gone</translation>
    </message>
</context>
<context>
    <name>tonvell::MonitorControls</name>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>输入持续满幅一秒，可能是啸叫：监听已静音。请从菜单取消静音。</source>
        <translation>The input stayed at full scale for a second, probably feedback: the monitor is muted. Unmute it from the menu.</translation>
    </message>
</context>
<context>
    <name>tonvell::MonitorVolumeAction</name>
    <message>
        <source>监听音量</source>
        <translation>Monitor volume</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
</context>
<context>
    <name>tonvell::MonitorVolumePopup</name>
    <message>
        <source>监听音量</source>
        <translation>Monitor volume</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
</context>
<context>
    <name>tonvell::TMicForm</name>
    <message>
        <source>低延迟模式</source>
        <translation>Low-latency mode</translation>
    </message>
    <message>
        <source>默认设备</source>
        <translation>default device</translation>
    </message>
    <message>
        <source>原因不明</source>
        <translation>reason unknown</translation>
    </message>
    <message>
        <source>录音设备已断开：%1</source>
        <translation>The recording device was disconnected: %1</translation>
    </message>
    <message>
        <source>放音设备已断开：%1</source>
        <translation>The playback device was disconnected: %1</translation>
    </message>
    <message>
        <source>无法打开录音设备：%1</source>
        <translation>Cannot open the recording device: %1</translation>
    </message>
    <message>
        <source>无法打开放音设备：%1</source>
        <translation>Cannot open the playback device: %1</translation>
    </message>
    <message>
        <source>没有声音：%1</source>
        <translation>No sound: %1</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>正在传送声音</source>
        <translation>Passing sound through</translation>
    </message>
    <message>
        <source>自启动以来断音 %1 次</source>
        <translation>Dropouts since start: %1</translation>
    </message>
    <message>
        <source>输入：%1</source>
        <translation>Input: %1</translation>
    </message>
    <message>
        <source>声音已恢复</source>
        <translation>Sound is back</translation>
    </message>
    <message>
        <source>Tonvell 已在运行</source>
        <translation>Tonvell is already running</translation>
    </message>
    <message>
        <source>系统默认设备</source>
        <translation>System default device</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>打开设备</source>
        <translation>Open device</translation>
    </message>
    <message>
        <source>关闭设备</source>
        <translation>Close device</translation>
    </message>
    <message>
        <source>音量调节</source>
        <translation>Volume control</translation>
    </message>
    <message>
        <source>主音量</source>
        <translation>Main volume</translation>
    </message>
    <message>
        <source>录音量</source>
        <translation>Recording volume</translation>
    </message>
    <message>
        <source>线路选择</source>
        <translation>Input selection</translation>
    </message>
    <message>
        <source>麦克输入</source>
        <translation>Microphone in</translation>
    </message>
    <message>
        <source>线路输入</source>
        <translation>Line in</translation>
    </message>
    <message>
        <source>设置...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>启动程序打开设备</source>
        <translation>Open the device at start</translation>
    </message>
    <message>
        <source>启动程序缺省选择输入</source>
        <translation>Input selected at start</translation>
    </message>
    <message>
        <source>麦克风输入</source>
        <translation>Microphone input</translation>
    </message>
    <message>
        <source>选择声卡设备</source>
        <translation>Sound card</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Tonvell 项目</source>
        <translation>The Tonvell project</translation>
    </message>
    <message>
        <source>相关信息</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>主页：tonvell.example.org</source>
        <translation>Home page: tonvell.example.org</translation>
    </message>
    <message>
        <source>邮件：tonvell@example.org</source>
        <translation>Mail: tonvell@example.org</translation>
    </message>
    <message>
        <source>检查软件更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>电话：暂无</source>
        <translation>Telephone: none yet</translation>
    </message>
    <message>
        <source>即时通讯：暂无</source>
        <translation>Instant messaging: none yet</translation>
    </message>
    <message>
        <source>Tonvell 由 Tonvell 项目发布</source>
        <translation>Tonvell is published by the Tonvell project</translation>
    </message>
    <message>
        <source>无法读取设置文件 %1（%2）：设备保持关闭，设置文件不会被改写</source>
        <translation>Cannot read the settings file %1 (%2): the device stays closed and the file is not overwritten</translation>
    </message>
    <message>
        <source>声卡没有可选的麦克输入，仍从当前的输入录音</source>
        <translation>The sound card has no microphone input to select; recording goes on from its current input</translation>
    </message>
    <message>
        <source>声卡没有可选的线路输入，仍从当前的输入录音</source>
        <translation>The sound card has no line input to select; recording goes on from its current input</translation>
    </message>
    <message>
        <source>没有找到音量调节程序：请安装 pavucontrol（或 alsa-utils 和一个终端程序，例如 xterm）</source>
        <translation>No volume control found: install pavucontrol (or alsa-utils and a terminal such as xterm)</translation>
    </message>
    <message>
        <source>无法启动音量调节程序 %1</source>
        <translation>Cannot start the volume control %1</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>正在等待声卡“%1”</source>
        <translation>Waiting for the card “%1”</translation>
    </message>
    <message>
        <source>延迟</source>
        <translation>Latency</translation>
    </message>
    <message>
        <source>标准</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>最低延迟</source>
        <translation>Lowest latency</translation>
    </message>
    <message>
        <source>音质</source>
        <translation>Sound quality</translation>
    </message>
    <message>
        <source>标准（22050 Hz）</source>
        <translation>Standard (22,050 Hz)</translation>
    </message>
    <message>
        <source>CD 音质（44100 Hz）</source>
        <translation>CD quality (44,100 Hz)</translation>
    </message>
    <message>
        <source>高音质（48000 Hz）</source>
        <translation>High quality (48,000 Hz)</translation>
    </message>
    <message>
        <source>设备原有采样率（不转换）</source>
        <translation>The device&apos;s own rate</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>Unable to write to %1</translation>
    </message>
</context>
<context>
    <name>tonvell::TrayFallbackWindow</name>
    <message>
        <source>未找到系统托盘：Tonvell 的菜单在此窗口中。
No notification area was found: the Tonvell menu is in this window.</source>
        <translation>No notification area was found: the Tonvell menu is in this window.</translation>
    </message>
</context>
<context>
    <name>tonvell::TrayLevelDisplay</name>
    <message>
        <source>输入电平：%1</source>
        <translation>Input level: %1</translation>
    </message>
</context>
</TS>
