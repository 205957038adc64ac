<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CBrevik</name>
    <message>
        <source>DVR/NVR Brevik</source>
        <translation>DVR/NVR Brevik 维护工具</translation>
    </message>
    <message>
        <source>UpgradeLogo</source>
        <translation>Logo升级</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>设备升级</translation>
    </message>
    <message>
        <source>set oemid</source>
        <translation>设置OEM ID</translation>
    </message>
</context>
<context>
    <name>CBrevikClass</name>
    <message>
        <source>CBrevik</source>
        <translation>CBrevik</translation>
    </message>
</context>
<context>
    <name>CDialogTitle</name>
    <message>
        <source>Max</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>还原</translation>
    </message>
</context>
<context>
    <name>CTitleBar</name>
    <message>
        <source>Min</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>LoginDlg</name>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined.</source>
        <translation>用户已登录。</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device.</source>
        <translation>找不到设备。</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>Search</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>反选</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>ConfigFile</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
</context>
<context>
    <name>SetOEMID</name>
    <message>
        <source>NO.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Destribe</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC地址</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>BuildDate</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>CloudID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>Need Reboot</source>
        <translation>需要重启</translation>
    </message>
    <message>
        <source>change IP failed</source>
        <translation>修改IP失败</translation>
    </message>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined</source>
        <translation>用户已登录</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device</source>
        <translation>找不到设备</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>UpgradeLogoWidget</name>
    <message>
        <source>NO.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>DevType</source>
        <translation>设备类型</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>CloudID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>BuildDate</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>SelectAll</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>UnSelectAll</source>
        <translation>全不选</translation>
    </message>
    <message>
        <source>Login Success</source>
        <translation>登录成功</translation>
    </message>
    <message>
        <source>Need Reboot</source>
        <translation>需要重启</translation>
    </message>
    <message>
        <source>Set Ip Fail</source>
        <translation>设置IP失败</translation>
    </message>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined</source>
        <translation>用户已登录</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device</source>
        <translation>找不到设备</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Please select logo first</source>
        <translation>请先选择Logo</translation>
    </message>
    <message>
        <source>Logo size cannot be greater than 120kb</source>
        <translation>Logo大小不能超过120KB</translation>
    </message>
    <message>
        <source>Boot logo is abnormal</source>
        <translation>开机Logo异常</translation>
    </message>
    <message>
        <source>Logo cannot be used,please check whether the picture meets the requirements </source>
        <translation>Logo不可用，请检查图片是否符合要求</translation>
    </message>
    <message>
        <source>Channel logo is abnormal</source>
        <translation>通道Logo异常</translation>
    </message>
    <message>
        <source>Shutdown logo is abnormal</source>
        <translation>关机Logo异常</translation>
    </message>
    <message>
        <source>Blind logo is abnormal</source>
        <translation>遮挡Logo异常</translation>
    </message>
    <message>
        <source>Logo meets requirements</source>
        <translation>Logo符合要求</translation>
    </message>
    <message>
        <source>Upgrade Progress:</source>
        <translation>升级进度:</translation>
    </message>
    <message>
        <source>connect Failed:</source>
        <translation>连接失败:</translation>
    </message>
    <message>
        <source>select Failed:</source>
        <translation>等待失败:</translation>
    </message>
    <message>
        <source>recv Error:</source>
        <translation>接收错误:</translation>
    </message>
    <message>
        <source>Upgrade Success</source>
        <translation>升级成功</translation>
    </message>
    <message>
        <source>Upgrade Fail</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Upgrade Failed</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Start Upgrade</source>
        <translation>开始升级</translation>
    </message>
    <message>
        <source>Send Progress:</source>
        <translation>发送进度:</translation>
    </message>
    <message>
        <source>No enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Invaild upgrade packet</source>
        <translation>无效的升级包</translation>
    </message>
    <message>
        <source>Some part upgrade fail</source>
        <translation>部分升级失败</translation>
    </message>
    <message>
        <source>Invalid hardware</source>
        <translation>硬件不匹配</translation>
    </message>
    <message>
        <source>Invalid vendor</source>
        <translation>厂商不匹配</translation>
    </message>
    <message>
        <source>Invalid compalible</source>
        <translation>兼容性不符</translation>
    </message>
    <message>
        <source>Invalid version</source>
        <translation>版本无效</translation>
    </message>
    <message>
        <source>Invalid wifi drive</source>
        <translation>无效的WiFi驱动</translation>
    </message>
    <message>
        <source>Unknow error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>UpgradeWidget</name>
    <message>
        <source>NO.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Destribe</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Mac Address</source>
        <translation>MAC地址</translation>
    </message>
    <message>
        <source>CloudID</source>
        <translation>云ID</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>BuildDate</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>SelectAll</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>UnSelectAll</source>
        <translation>全不选</translation>
    </message>
    <message>
        <source>Login Success</source>
        <translation>登录成功</translation>
    </message>
    <message>
        <source>Need Reboot</source>
        <translation>需要重启</translation>
    </message>
    <message>
        <source>Set Ip Fail</source>
        <translation>设置IP失败</translation>
    </message>
    <message>
        <source>Network is error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>System is busying</source>
        <translation>系统忙</translation>
    </message>
    <message>
        <source>Login timeout</source>
        <translation>登录超时</translation>
    </message>
    <message>
        <source>Password is error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>The user is not existed</source>
        <translation>用户不存在</translation>
    </message>
    <message>
        <source>The user is locked</source>
        <translation>用户已被锁定</translation>
    </message>
    <message>
        <source>The user is in blacklist</source>
        <translation>用户在黑名单中</translation>
    </message>
    <message>
        <source>The user has logined</source>
        <translation>用户已登录</translation>
    </message>
    <message>
        <source>Cann&apos;t find the device</source>
        <translation>找不到设备</translation>
    </message>
    <message>
        <source>Unknow Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>UnZip Program Fail</source>
        <translation>解压升级程序失败</translation>
    </message>
    <message>
        <source>Open InstallDesc Fail</source>
        <translation>打开InstallDesc失败</translation>
    </message>
    <message>
        <source>Upgrade Progress:</source>
        <translation>升级进度:</translation>
    </message>
    <message>
        <source>connect Failed:</source>
        <translation>连接失败:</translation>
    </message>
    <message>
        <source>select Failed:</source>
        <translation>等待失败:</translation>
    </message>
    <message>
        <source>recv Error:</source>
        <translation>接收错误:</translation>
    </message>
    <message>
        <source>Upgrade Success</source>
        <translation>升级成功</translation>
    </message>
    <message>
        <source>Upgrade Fail</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Invalid hardware</source>
        <translation>硬件不匹配</translation>
    </message>
    <message>
        <source>Upgrade Failed</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>Start Upgrade</source>
        <translation>开始升级</translation>
    </message>
    <message>
        <source>Send Progress:</source>
        <translation>发送进度:</translation>
    </message>
    <message>
        <source>ImportConfigSuccess</source>
        <translation>导入配置成功</translation>
    </message>
    <message>
        <source>ImportConfigFailed</source>
        <translation>导入配置失败</translation>
    </message>
    <message>
        <source>No enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Invaild upgrade packet</source>
        <translation>无效的升级包</translation>
    </message>
    <message>
        <source>Some part upgrade fail</source>
        <translation>部分升级失败</translation>
    </message>
    <message>
        <source>Invalid vendor</source>
        <translation>厂商不匹配</translation>
    </message>
    <message>
        <source>Invalid compalible</source>
        <translation>兼容性不符</translation>
    </message>
    <message>
        <source>Invalid version</source>
        <translation>版本无效</translation>
    </message>
    <message>
        <source>Invalid wifi drive</source>
        <translation>无效的WiFi驱动</translation>
    </message>
    <message>
        <source>Unknow error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Please Select a Program</source>
        <translation>请选择升级程序</translation>
    </message>
    <message>
        <source>Please Select a Device</source>
        <translation>请选择设备</translation>
    </message>
    <message>
        <source>Choose a file to open</source>
        <translation>选择要打开的文件</translation>
    </message>
    <message>
        <source>Upgrade File(*.bin);;Files(*.*)</source>
        <translation>升级文件(*.bin);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Config File(*.cfg)</source>
        <translation>配置文件(*.cfg)</translation>
    </message>
</context>
</TS>
